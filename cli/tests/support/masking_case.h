// One masking case made from arbitrary bytes, for the fuzz target and the randomized test: a
// few short secrets over a four-letter alphabet (so that secrets overlap each other and
// themselves often), and a stream cut into reads at the bytes that ask for it.
#pragma once

#include "lib/secret_masker.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ferrolith::cli::test_support {

struct MaskingCase {
    std::vector<std::string> secrets;
    std::vector<std::string> reads;
};

inline MaskingCase masking_case(const std::uint8_t* data, std::size_t size) {
    static constexpr char kAlphabet[] = "ab-c";
    MaskingCase c;
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    int secrets = 1 + next() % 4;
    for (int k = 0; k < secrets; ++k) {
        std::string s(1 + next() % 7, 'a');
        for (char& ch : s) ch = kAlphabet[next() % 4];
        c.secrets.push_back(s);
    }
    std::string read;
    while (at < size) {
        std::uint8_t b = next();
        read += kAlphabet[b % 4];
        // The high bit ends a read after this byte.
        if (b & 0x80) c.reads.push_back(std::exchange(read, {}));
    }
    if (!read.empty()) c.reads.push_back(read);
    return c;
}

inline std::string masked_in_reads(const MaskingCase& c) {
    std::vector<SecureString> secrets;
    for (const auto& s : c.secrets) secrets.emplace_back(s.data(), s.size());
    SecretMasker masker(std::move(secrets));
    std::string out;
    for (const auto& r : c.reads) {
        SecureString part = masker.feed(r);
        out.append(part.data(), part.size());
    }
    SecureString rest = masker.finish();
    return out.append(rest.data(), rest.size());
}

}  // namespace ferrolith::cli::test_support
