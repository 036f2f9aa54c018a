// The parameter lists the readable communication classes share in their
// method tables: Read(byteCount, encoding), and ReadAll / LookAhead(encoding).
#pragma once
#include "object/descriptor.h"
#include "object/type_signature.h"

namespace vexa::comms_params {

inline const IntrinsicParamEntry kReadParams[] = {
    {"byteCount", &types::kInteger, 0, {0}, 0, {}},
    {"encoding", nullptr, kParamHasDefault, {0}, 0, {}},
};
inline const IntrinsicParamEntry kEncodingParam[] = {
    {"encoding", nullptr, kParamHasDefault, {0}, 0, {}},
};

}  // namespace vexa::comms_params
