#include "qxlsx/text_rules.h"

namespace QXlsx::detail {

bool is_xml_text(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20) {
            if (c != 0x9 && c != 0xA && c != 0xD) {
                return false;
            }
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || !QChar::isLowSurrogate(text[i + 1].unicode())) {
                return false;
            }
            ++i;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

bool is_valid_sheet_name(const QString& name) {
    if (name.isEmpty() || name.size() > 31 || !is_xml_text(name) || name.startsWith(u'\'') ||
        name.endsWith(u'\'')) {
        return false;
    }
    for (const QChar c : name) {
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']' ||
            c.unicode() < 0x20) {
            return false;
        }
    }
    return true;
}

}  // namespace QXlsx::detail
