// Fuzzes the reader of an update package's signed statement: what it accepts is a valid
// statement whose signed text, written again from its fields, is the text it read, followed by
// the signature it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/update_statement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    update::Statement statement;
    std::string signedText;
    std::string signature;
    if (update::ParseStatement(bytes, statement, signedText, signature)) {
        if (!update::IsValidStatement(statement) ||
            update::StatementText(statement) != signedText || signature.empty() ||
            update::StatementFile(statement, signature) != bytes) {
            std::abort();
        }
    }
    return 0;
}
