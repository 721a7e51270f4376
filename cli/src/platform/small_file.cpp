/*
 * Reads a whole file in blocks of 4096 bytes and throws as soon as the total passes the limit.
 */
#include "platform/small_file.h"

#include "lib/errors.h"

#include <fstream>

namespace ferrolith::cli {

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit,
                                           const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[4096];
    // The last block is usually short, which fails the stream but still leaves a count: 5000 bytes
    // arrive as 4096 and then 904.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > limit)
            throw UserError(std::string("The ") + what + " " + path + " is too large.");
    }
    return text;
}

}  // namespace ferrolith::cli
