#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::export_service {

// What every file the interface's assembly writes names as its producer.
inline constexpr std::string_view kInterfaceProducer = "Vorlane";

// A PDF date text ("D:YYYYMMDDHHmmSS" with optional fields and offset) as
// Unix seconds; nothing for text that does not read as one.
std::optional<std::time_t> parse_pdf_date(std::string_view text);

// The /Info dictionary, in PDF syntax, that the interface's own assembly gives
// a separate file: when `keep` is set, the title, author, subject, keywords,
// creator and creation date of `source_info` (entries that are not text, are
// blank or do not read are left out; keywords split at commas when there is
// one, else at white space, and joined by single spaces); then, in any case,
// this program as producer and `exported_at` as the modification date.
std::string interface_document_info(QPDFObjectHandle source_info, bool keep, std::time_t exported_at);

}  // namespace vorlane::export_service
