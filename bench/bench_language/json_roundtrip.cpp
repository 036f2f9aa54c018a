// JSON round trip in C++: the runtime's JSON parser and writer called
// directly (no language objects in between), the baseline of the JSONItem
// round trip.  Prints the bytes written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "text/json_doc.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vexa::json::Limits limits;
    vexa::json::ParseError error;
    vexa::json::Value doc = vexa::json::Parse(text, limits, error);
    if (!error.message.empty()) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return 1;
    }
    std::string out, failure;
    vexa::json::WriteOptions options;
    if (!vexa::json::Write(doc, options, out, failure)) return 1;
    std::ofstream(argv[2], std::ios::binary).write(out.data(), std::streamsize(out.size()));
    std::printf("%u\n", unsigned(out.size()));
    return 0;
}
