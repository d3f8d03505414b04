// Text helpers the windows share: the program keeps UTF-8 bytes, Qt keeps
// QString, and the program's messages end lines with "\r".
#pragma once

#include <QString>
#include <string>

namespace wintext {

inline QString FromUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A message's "\r" and "\r\n" line ends as the "\n" that boxes and balloons show.
inline QString Shown(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

}  // namespace wintext
