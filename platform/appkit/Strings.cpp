#include "platform/appkit/Strings.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <cstdlib>

#include "platform/core/Log.h"
#include "platform/prefs/PlistFile.h"

namespace tvx::appkit {

namespace {

QHash<QString, QString> loadTable(const QString& table) {
    QHash<QString, QString> texts;
    QFile f(QStringLiteral(":/strings/%1.plist").arg(table));
    if (!f.open(QIODevice::ReadOnly)) {
        logf(LogLevel::Warn, "strings: no table %s", qPrintable(table));
        return texts;
    }
    const QByteArray bytes = f.readAll();
    plist_t root = nullptr;
    if (prefs::parseXmlPlist(std::string_view(bytes.constData(), bytes.size()), &root) !=
        prefs::PlistRead::Ok) {
        logf(LogLevel::Warn, "strings: table %s does not parse", qPrintable(table));
        return texts;
    }
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(root, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, it, &key, &value);
            if (!value) break;
            if (plist_get_node_type(value) == PLIST_STRING) {
                texts.insert(QString::fromUtf8(key), QString::fromStdString(prefs::stringOf(value)));
            }
            free(key);
        }
        free(it);
    }
    plist_free(root);
    return texts;
}

const QHash<QString, QString>& table(const QString& name) {
    static QMutex mutex;
    static QHash<QString, QHash<QString, QString>> tables;
    QMutexLocker lock(&mutex);
    auto it = tables.find(name);
    if (it == tables.end()) it = tables.insert(name, loadTable(name));
    return *it;
}

}  // namespace

QString localizedString(const QString& tableName, const QString& key) {
    return table(tableName).value(key, key);
}

QString guiMsg(const char* key) {
    return localizedString(QStringLiteral("GUIMsgs"), QString::fromUtf8(key));
}

bool tableHasKey(const QString& tableName, const QString& key) {
    return table(tableName).contains(key);
}

QString formatString(const QString& format, std::initializer_list<FormatArg> args, bool* ok) {
    QString out;
    auto arg = args.begin();
    auto fail = [&](const char* why) {
        logf(LogLevel::Warn, "strings: \"%s\": %s", qPrintable(format), why);
        if (ok) *ok = false;
        return format;
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++i >= format.size()) return fail("a lone % at the end");
        if (format[i] == u'%') {
            out += u'%';
            continue;
        }
        bool zero = false;
        int width = 0, precision = -1;
        if (format[i] == u'0') {
            zero = true;
            ++i;
        }
        while (i < format.size() && format[i].isDigit() && width < 100)
            width = width * 10 + format[i++].digitValue();
        if (i < format.size() && format[i] == u'.') {
            precision = 0;
            ++i;
            while (i < format.size() && format[i].isDigit() && precision < 20)
                precision = precision * 10 + format[i++].digitValue();
        }
        if (i < format.size() && format[i] == u'l') ++i;
        if (i >= format.size()) return fail("an unfinished placeholder");
        const QChar conv = format[i];
        if (arg == args.end()) return fail("fewer arguments than placeholders");
        const FormatArg& a = *arg++;
        QString piece;
        if (conv == u'@' || conv == u's') {
            if (!std::holds_alternative<QString>(a)) return fail("a text placeholder given a number");
            piece = std::get<QString>(a);
        } else if (conv == u'd' || conv == u'i' || conv == u'u') {
            if (!std::holds_alternative<long long>(a))
                return fail("an integer placeholder given another kind");
            piece = QString::number(std::get<long long>(a));
        } else if (conv == u'f') {
            if (!std::holds_alternative<double>(a)) return fail("a real placeholder given another kind");
            piece = QString::number(std::get<double>(a), 'f', precision < 0 ? 6 : precision);
        } else {
            return fail("an unknown placeholder");
        }
        if (piece.size() < width) {
            const QChar pad = zero && conv != u'@' && conv != u's' ? u'0' : u' ';
            const bool negative = pad == u'0' && piece.startsWith(u'-');
            if (negative) piece.remove(0, 1);
            piece = QString(width - piece.size() - (negative ? 1 : 0), pad) + piece;
            if (negative) piece.prepend(u'-');
        }
        out += piece;
    }
    if (arg != args.end()) return fail("more arguments than placeholders");
    if (ok) *ok = true;
    return out;
}

}  // namespace tvx::appkit
