#include "OrviaMenuModel/TelegramLink.hpp"

#include <QUrlQuery>

namespace orvia::TelegramLink {

bool isValidUsername(std::string_view username) {
    if (username.size() < 5 || username.size() > 32) return false;
    for (char c : username) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

std::optional<QUrl> web(const std::string& username, const std::optional<std::string>& start) {
    if (!isValidUsername(username)) return std::nullopt;
    QUrl url;
    url.setScheme("https");
    url.setHost("t.me");
    url.setPath("/" + QString::fromStdString(username));
    if (start) {
        QUrlQuery query;
        query.addQueryItem("start", QString::fromStdString(*start));
        url.setQuery(query);
    }
    return url;
}

} // namespace orvia::TelegramLink
