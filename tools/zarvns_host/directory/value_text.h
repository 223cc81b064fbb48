// The text a string value may hold, whatever source gives it.
#pragma once

#include <optional>
#include <string>

namespace zhost {

// Why a value cannot be stored as a string value (it is not UTF-8, or it holds
// a NUL byte), or nothing when it can.
std::optional<std::string> TextProblem(const std::string& value);

// Why a value of an attribute of this type cannot be stored, as a refusal names it ("the value
// of 'sn' holds a NUL byte", "the DN is not valid UTF-8"), or nothing when it can: every value but
// a GUID's bytes (written in base64) is text.
// A value of a binary type (IsBinaryType) has none: the entry reader leaves it out.
std::optional<std::string> ValueProblem(const std::string& type, const std::string& value,
                                        bool base64);

// Whether values of this type are bytes, not text: a type with the ";binary" option, or one of
// the standard schema's binary types (jpegPhoto, userCertificate, ...).
bool IsBinaryType(const std::string& type);

}  // namespace zhost
