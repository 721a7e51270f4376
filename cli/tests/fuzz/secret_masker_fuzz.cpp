// libFuzzer target: the streaming masker against the whole-stream reference. Any difference
// aborts with both outputs.
#include "../support/masking_case.h"
#include "../support/masking_reference.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrolith::cli::test_support;
    MaskingCase c = masking_case(data, size);
    std::string whole;
    for (const auto& r : c.reads) whole += r;
    std::string expected = masked_whole(whole, c.secrets);
    std::string got = masked_in_reads(c);
    if (got != expected) {
        std::fprintf(stderr, "masked in reads: %s\nwhole stream:    %s\n", got.c_str(),
                     expected.c_str());
        std::abort();
    }
    return 0;
}
