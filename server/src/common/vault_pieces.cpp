/*
 * Cuts a vault document into views of its own text and joins such parts into a document again.
 * split() runs assemble() on its result to learn whether the pieces alone reproduce the input byte
 * for byte. Only the ids are copied, so the document's text must outlive the pieces.
 */
#include "common/vault_pieces.h"

#include "common/json_text.h"

#include <unordered_map>

namespace ferrolith::vault_pieces {

namespace {

// Ids are base64url (checked on the way in), so the quoted text is the id itself.
std::optional<std::string> record_id(std::string_view record) {
    auto id = json_text::member_text(record, "id");
    // Two quotes and at least one character make 3, so an empty id is refused, as is a value that
    // is not a string.
    if (!id || id->size() < 3 || id->front() != '"' || id->back() != '"') return std::nullopt;
    std::string_view inner = id->substr(1, id->size() - 2);
    if (inner.find('\\') != std::string_view::npos) return std::nullopt;
    return std::string(inner);
}

}  // namespace

std::optional<Pieces> split(std::string_view document) {
    auto header = json_text::member_text(document, "header");
    auto records = json_text::member_text(document, "records");
    auto folders = json_text::member_text(document, "folders");
    if (!header || !records || !folders || records->empty() || records->front() != '[')
        return std::nullopt;
    Pieces out;
    out.header = *header;
    out.folders = *folders;
    std::vector<std::string_view> texts = json_text::element_texts(*records);
    std::unordered_map<std::string, std::size_t> index;
    bool repeated = false;
    for (std::string_view text : texts) {
        auto id = record_id(text);
        if (!id) return std::nullopt;
        // The index maps an id to its position in out.records. A repeated id replaces the text at
        // its first position: a, b, then a again gives the second a followed by b.
        auto [it, fresh] = index.try_emplace(*id, out.records.size());
        if (fresh) {
            out.records.push_back(Record{std::move(*id), text});
        } else {
            out.records[it->second].text = text;
            repeated = true;
        }
    }
    std::vector<std::string_view> kept;
    kept.reserve(out.records.size());
    for (const Record& r : out.records) kept.push_back(r.text);
    out.exact = !repeated && assemble(out.header, kept, out.folders) == document;
    return out;
}

std::string assemble(std::string_view header, const std::vector<std::string_view>& records,
                     std::string_view folders) {
    // The fixed text comes to 35 bytes, which 40 covers, and each record counts one more for its
    // comma, so the string does not grow while it is filled.
    std::size_t size = 40 + header.size() + folders.size();
    for (std::string_view r : records) size += r.size() + 1;
    std::string out;
    out.reserve(size);
    out.append("{\"header\":").append(header).append(",\"records\":[");
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i) out.push_back(',');
        out.append(records[i]);
    }
    out.append("],\"folders\":").append(folders).push_back('}');
    return out;
}

}  // namespace ferrolith::vault_pieces
