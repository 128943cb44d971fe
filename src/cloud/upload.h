#pragma once
// The multipart bodies: the problem report and the account's file upload.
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

// A file name as a part header carries it: a quote, CR and LF (which would end the quoted value or
// the header line) as %22, %0D and %0A; everything else unchanged.
std::string form_file_name(std::string_view name);

// The file upload: the session field, then the file part (its bytes unchanged) and the closing,
// every line ended by CR LF.
std::string upload_body(std::string_view boundary, std::string_view session, std::string_view file_name,
                        std::string_view bytes);

}  // namespace corvel::cloud
