/*
 * Normalises UTF-8 text and changes its case through ICU, returning the result in wiping strings.
 * Each operation decodes into an ICU string, works there and leaves through to_utf8, which empties
 * the string it is given.
 */
#include "lib/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace ferrolith::cli {

namespace {

SecureString to_utf8(icu::UnicodeString& text) {
    SecureString out;
    std::string plain;
    text.toUTF8String(plain);
    out.assign(plain.data(), plain.size());
    wipe(plain.data(), plain.size());
    // Wipe ICU's own copy too before it is freed.
    UChar* buffer = text.getBuffer(-1);
    if (buffer != nullptr) {
        // Wipes the whole capacity, not just the length, since characters of an earlier, longer
        // text may lie beyond the end.
        wipe(buffer, static_cast<std::size_t>(text.getCapacity()) * sizeof(UChar));
        text.releaseBuffer(0);
    }
    return out;
}

}  // namespace

SecureString nfkc(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation is not available");
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    icu::UnicodeString normal = normalizer->normalize(source, status);
    // Called only for its wiping; the result is dropped. It comes before the status check so that
    // the source is cleared when normalising failed as well.
    to_utf8(source);
    if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation failed");
    return to_utf8(normal);
}

SecureString to_upper(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale gives the same result under every user's language; Turkish rules would turn
    // "i" into a dotted capital that base32 does not know.
    text.toUpper(icu::Locale::getRoot());
    return to_utf8(text);
}

SecureString to_lower(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    return to_utf8(text);
}

}  // namespace ferrolith::cli
