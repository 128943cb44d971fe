#pragma once
// The problem report's multipart body.
#include <string>
#include <string_view>

namespace corvel::cloud {

// "----corvel" and 16 lower-case hex digits of 8 random bytes; new on every call.
std::string new_boundary();

struct ReportParts {
    std::string_view char_id;
    std::string_view description;
    std::string_view version;
    std::string_view file_name;  // the archive's last path component
    std::string_view archive;    // its bytes
};

// The three fields, the file part and the closing, every line ended by CR LF. A quote, CR or LF in
// the file name (which would break the part's header) reads as "_".
std::string report_body(std::string_view boundary, const ReportParts& parts);

}  // namespace corvel::cloud
