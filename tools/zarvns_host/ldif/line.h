// One LDIF value line, the unit both of the tool's LDIF writers (ldif/server_form.h,
// commands/ldif_output.h) write with.
#pragma once

#include <string>

namespace zhost {

// One LDIF value line, written by OpenLDAP's writer (base64 when the bytes need it,
// always when `binary`), with its newline.
std::string LdifLine(const std::string& type, const std::string& value, bool binary = false);

}  // namespace zhost
