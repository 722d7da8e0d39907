// The application's string tables ("GUIMsgs", "EngineErrorMsgs"): property-list dictionaries of
// key to text compiled into the program. A key a table lacks answers the key itself.
//
// Table texts are formats with placeholders: "%@" and "%s" (text), "%d", "%i", "%u", "%ld", with a
// width and zero flag ("%02d") (integer), "%f", "%.1f" (real) and "%%". formatString() checks the
// count and kind of its arguments against the text, substitutes in one pass (an argument holding
// "%@" stays as it is) and never hands a table text to printf; on a mismatch it logs and answers
// the text as it stands.
#pragma once

#include <QString>
#include <initializer_list>
#include <variant>

namespace tvx::appkit {

QString localizedString(const QString& table, const QString& key);

// GUIMsgs lookup.
QString guiMsg(const char* key);

// True when the table has the key.
bool tableHasKey(const QString& table, const QString& key);

using FormatArg = std::variant<QString, long long, double>;

QString formatString(const QString& format, std::initializer_list<FormatArg> args, bool* ok = nullptr);

}  // namespace tvx::appkit
