#pragma once

#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>

namespace fzm::test {

// The comparison dock's section of a workspace holding profile, as a workspace file hands it to the dock.
inline QDomElement comparison_section(QDomDocument& document, const QJsonObject& profile) {
    QDomElement section = document.createElement(QStringLiteral("comparison_calibration"));
    section.setAttribute(QStringLiteral("version"), QStringLiteral("1"));
    QDomElement child = document.createElement(QStringLiteral("profile"));
    child.appendChild(
        document.createTextNode(QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact))));
    section.appendChild(child);
    return section;
}

}  // namespace fzm::test
