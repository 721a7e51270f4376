// A vault document in the pieces it is stored as: the header, each record under its id and
// the folders, each the exact text it had in the document. Stored apart, a record that did not
// change keeps the version that last changed it, so a device can ask for what changed since a
// version it holds; the whole document is put back together for the routes that carry it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolith::vault_pieces {

struct Record {
    std::string id;
    std::string_view text;
};

struct Pieces {
    std::string_view header;
    std::string_view folders;
    std::vector<Record> records;  // in document order, one per id (a repeated id: its last one)
    // Whether assemble() of these pieces gives back the document's own text. When it does
    // not (spacing, another member order, a repeated id), the text is kept beside them.
    bool exact = false;
};

// Splits a document that already passed the vault shape rules (an object with `header`,
// `records`, `folders`; each record an object with a base64url `id`). nullopt for any text
// that does not have that shape.
std::optional<Pieces> split(std::string_view document);

// The compact document of these parts, the way the devices write it.
std::string assemble(std::string_view header, const std::vector<std::string_view>& records,
                     std::string_view folders);

}  // namespace ferrolith::vault_pieces
