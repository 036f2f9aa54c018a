// The JSON writer's numbers: every double written in the shortest form
// that reads back as itself, laid out as Python's repr lays it out (the
// table's texts are Python's repr of each bit pattern).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/json_doc.h"

namespace {

// memcpy reinterprets the 64-bit pattern as a double without breaking aliasing rules.
double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TEST(JsonNumbers, DoublesAsPythonWritesThem) {
    struct Case {
        uint64_t bits;
        const char *repr;
    };
    // By the texts, whole numbers keep a ".0" up to 1000000000000000.0 and switch to exponent form
    // at 1e+16, values below 0.0001 use exponent form such as 1e-05, and exponents carry a sign
    // and at least two digits.
    const Case cases[] = {
        {0x3fb999999999999aull, "0.1"},
        {0x3fd3333333333334ull, "0.30000000000000004"},
        {0x3ff0000000000000ull, "1.0"},
        {0xbff0000000000000ull, "-1.0"},
        {0x4059000000000000ull, "100.0"},
        {0x430c6bf526340000ull, "1000000000000000.0"},
        {0x4341c37937e08000ull, "1e+16"},
        {0x434aa535d3d0c000ull, "1.5e+16"},
        {0x437b69b4ba630f35ull, "1.2345678901234568e+17"},
        {0x3f1a36e2eb1c432dull, "0.0001"},
        {0x3ee4f8b588e368f1ull, "1e-05"},
        {0x3f202e4b6ce5dc68ull, "0.00012345"},
        {0x3e8421f5f40d8376ull, "1.5e-07"},
        {0x0000000000000001ull, "5e-324"},
        {0x0010000000000000ull, "2.2250738585072014e-308"},
        {0x7fefffffffffffffull, "1.7976931348623157e+308"},
        {0x8000000000000000ull, "-0.0"},
        {0x0000000000000000ull, "0.0"},
        {0x400921fb54442d18ull, "3.141592653589793"},
        {0x4004000000000000ull, "2.5"},
        {0x4480f0cf064dd592ull, "1e+22"},
        {0x444b1ae4d6e2ef50ull, "1e+21"},
        {0x4340000000000000ull, "9007199254740992.0"},
        {0x3fe9999999999999ull, "0.7999999999999999"},
        {0x3fd5555555555555ull, "0.3333333333333333"},
        {0x3fe5555555555555ull, "0.6666666666666666"},
        {0x54b249ad2594c37dull, "1e+100"},
        {0xab2bff2ee48e0530ull, "-1e-100"},
        {0x4011666666666666ull, "4.35"},
        {0x40934a456d5cfaadull, "1234.5678"},
        {0x4ece24428a013fdaull, "4.1605991173379886e+71"},
        {0x1c6ab7104a08c720ull, "8.64110263656934e-172"},
        {0x1f2344d507b07fa3ull, "1.0964495818001156e-158"},
        {0x53a9c9d9a754ac3eull, "1.0758565109722193e+95"},
        {0x7a07fea535c3212dull, "6.805522367809995e+279"},
        {0x0c68ec5541dce77full, "6.962047428561696e-249"},
        {0x604d45f265aec90aull, "7.849796889879268e+155"},
        {0x22427dbda43e7740ull, "1.1846678009327038e-143"},
        {0x14c138affd22bb42ull, "1.0476648176989232e-208"},
        {0x01e282cb7627070aull, "1.382045236218747e-299"},
        {0x05a94cdffe55088bull, "2.1778081128818497e-281"},
        {0x6ea1c97efe1932a2ull, "8.229847326548913e+224"},
        {0x068e277d3e1ffbe3ull, "4.2526789981394465e-277"},
        {0x7fe91e751298deb0ull, "1.4111314659712571e+308"},
        {0x6885dea028ef45e0ull, "3.192924619074543e+195"},
        {0x50ebe5c2d786efe5ull, "6.615675509917765e+81"},
        {0x07e414f8997c6b39ull, "1.18789786902801e-270"},
        {0x66cafd61eaded544ull, "1.4679342189555745e+187"},
        {0x54e65eb6f8e0131dull, "9.785750745962596e+100"},
        {0x5920c672a78851deull, "2.165886227689569e+121"},
        {0x40f1309907cf57d0ull, "70409.56440672209"},
        {0xc12a63c3dfa89e47ull, "-864737.9368333303"},
        {0xc12d1527bf6e0b09ull, "-952979.8738864373"},
        {0x4122a23925d060eaull, "610588.5738554273"},
        {0x4114fe0db5fef824ull, "343939.4277304432"},
        {0x41200d8ef7a84bb6ull, "526023.4837058696"},
        {0x410007477d047da0ull, "131304.93604372162"},
        {0x41153a2e12ebddccull, "347787.5184778839"},
        {0x4110ef168cebac20ull, "277445.6376177687"},
        {0x41281e9e9a1a99dcull, "790351.3009841996"}
    };
    for (const Case &c : cases) {
        std::string out;
        // AppendDouble appends to the string it is given, so a fresh empty string per case holds
        // only this number.
        vexa::json::AppendDouble(FromBits(c.bits), out);
        EXPECT_EQ(out, c.repr);
        // And the text reads back as the same bits.
        vexa::json::ParseError error;
        // The number is parsed as the single element of a one-element array, with default options.
        vexa::json::Value v = vexa::json::Parse("[" + out + "]", {}, error);
        // An empty message means the parse succeeded.
        ASSERT_TRUE(error.message.empty()) << out;
        // The array's first element holds the number that was read back.
        double back = v.node->values[0].number;
        uint64_t bits;
        // The comparison is on bits, not on ==, so writing -0.0 as "0.0" would fail here, since
        // -0.0 == 0.0.
        std::memcpy(&bits, &back, sizeof bits);
        // An exact bit match shows the shortest text loses no precision in either direction.
        EXPECT_EQ(bits, c.bits) << out;
    }
}

}  // namespace
