/*
 * Runs the Brotli decoder over a complete in-memory stream, collecting the output in 64 KiB pieces
 * until the decoder reports success or failure.
 */
#include "lib/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace ferrolith {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    std::string out;
    const uint8_t* next_in = compressed.data();
    size_t avail_in = compressed.size();
    unsigned char buffer[64 * 1024];
    for (;;) {
        uint8_t* next_out = buffer;
        size_t avail_out = sizeof buffer;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                              &avail_out, &next_out, nullptr);
        // Appended before the result is looked at, since the last call can deliver bytes together
        // with success.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
        // Bytes left over after the end of the stream also count as corrupt.
        if (r == BROTLI_DECODER_RESULT_SUCCESS)
            return avail_in == 0 ? std::optional(out) : std::nullopt;
        // The decoder has advanced `next_in` and `avail_in` itself, so the next round only needs
        // an empty buffer.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // error, or input ended before the stream did
    }
}

}  // namespace ferrolith
