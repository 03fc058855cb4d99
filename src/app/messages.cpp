/*
 * Builds the message-box texts in the window's language: each function checks the index against
 * kEnglish and returns either the Chinese wording or the English one. Captions come from pick, the
 * parameter error is reworded only in English, and the unit-in-use text wraps the lock module's
 * own messages with advice on what to do.
 */
#include "app/messages.h"

#include <QRegularExpression>

#include "app/language.h"
#include "link/unit_lock.h"

namespace v36 {

QString questionCaption(int lang) {
    return pick(lang, "提示", "Confirm");
}

QString errorCaption(int lang) {
    return pick(lang, "错误", "Error");
}

QString parameterErrorMessage(int lang, std::string_view unitText) {
    const QString text =
        QString::fromUtf8(unitText.data(), static_cast<qsizetype>(unitText.size()));
    // Any language other than English gets the unit's text unchanged.
    if (lang != kEnglish) return text;
    // Static, so it is compiled once; the three captured hex runs become the error code and the
    // two command bytes.
    static const QRegularExpression codes(
        QStringLiteral("0x:([0-9A-Fa-f]+).*0x([0-9A-Fa-f]+).*0x([0-9A-Fa-f]+)"));
    const QRegularExpressionMatch m = codes.match(text);
    // Text without the three codes keeps its raw wording behind an English lead-in.
    if (!m.hasMatch()) return QStringLiteral("The unit reports a parameter error: ") + text;
    return QStringLiteral(
               "The unit reports a parameter error: code 0x%1, command bytes 0x%2 "
               "and 0x%3.")
        .arg(m.captured(1), m.captured(2), m.captured(3));
}

QString permissionDeniedText(int lang, const QString& path, const QString& message) {
    if (lang == kEnglish) return message;
    QString text = QString::fromUtf8("已找到设备 %1，但没有权限打开它。").arg(path);
#ifdef __linux__
    text += QString::fromUtf8(
        "请安装 udev 规则（将 resources/linux/70-dsp-v36.rules 复制到 /etc/udev/rules.d/），"
        "运行 \"sudo udevadm control --reload-rules && sudo udevadm "
        "trigger\"，然后拔下设备再重新插上。");
#endif
    return text;
}

QString unitInUseText(int lang, qint64 pid, const QString& program) {
    const UnitHolder holder{pid, program.toStdString()};
    if (lang == kEnglish) {
        QString text = QString::fromStdString(unitInUseMessage(holder));
        // Capitalizes the first letter so the lock's message can open the sentence.
        text[0] = text[0].toUpper();
        return text + QStringLiteral(".\nClose the unit in the other program, then choose Retry.");
    }
    return QString::fromStdString(unitInUseMessageChinese(holder)) +
           QString::fromUtf8("。\n请在另一个程序中断开设备，然后点击“重试”。");
}

}  // namespace v36
