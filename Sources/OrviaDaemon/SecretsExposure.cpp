#include "OrviaDaemon/SecretsExposure.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <system_error>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaFiles/RandomHex.hpp"
#include "OrviaFiles/RefusedFileError.hpp"
#include "OrviaKit/TrustRule.hpp"

namespace orvia {

namespace {

/// 256 bits, drawn for each record: its fingerprints match no table made
/// beforehand, nor those of another record.
constexpr std::size_t keyDigits = 64;

/// HMAC-SHA-256 of `value` under `key`, in lower-case hex; nothing for no value.
std::optional<std::string> fingerprint(const std::string& key, const std::string& value) {
    if (value.empty()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(value.data()),
         value.size(), digest, &length);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace

SecretsExposure::SecretsExposure(std::filesystem::path file, std::filesystem::path config)
    : file_(std::move(file)), config_(std::move(config)) {
    if (file_.empty()) return;
    std::optional<std::string> text;
    try {
        text = FileText::readIfPresent(file_, TrustRule().fileJudge(), maxFileBytes);
    } catch (const std::system_error& error) {
        loadProblem_.set(file_, error, "the service started without it");
    } catch (const RefusedFileError& refused) {
        loadProblem_.set(file_, refused, "the service started without it");
    }
    if (!text) return;
    try {
        const Json json = OrviaJSON::parse(*text);
        JSONReader reader(json);
        Record record{.key = reader.required<std::string>("key"),
                      .telegramBotToken = reader.optional<std::string>("telegramBotToken"),
                      .ntfyTopic = reader.optional<std::string>("ntfyTopic"),
                      .awaiting = reader.optional<bool>("awaiting").value_or(false)};
        if (!record.key.empty()) record_ = std::move(record);
    } catch (const std::exception&) {
        // Not a record of ours: nothing known to have been read.
    }
}

void SecretsExposure::expose(const std::optional<RemoteSettings>& remote) {
    Record next{.key = record_ ? record_->key : randomHex(keyDigits), .awaiting = !remote};
    if (remote) {
        next.telegramBotToken = fingerprint(next.key, remote->telegram.botToken);
        next.ntfyTopic = fingerprint(next.key, remote->ntfy.topic);
        // Nothing secret in it.
        if (!next.telegramBotToken && !next.ntfyTopic) return;
    }
    if (next == record_) return;
    keep(std::move(next));
    if (remote)
        if (auto said = note(*remote)) Log::info(*said);
}

void SecretsExposure::update(const RemoteSettings& remote) {
    if (!record_) return;
    if (record_->awaiting) {
        // What the file held then, as far as it holds it still; nothing ends the record.
        record_.reset();
        expose(remote);
        if (!record_) keep(std::nullopt);
        return;
    }
    const auto used = exposed(remote);
    if (used.token || used.topic) return;
    Log::info("the phone's secrets that other users may have read are no longer in use");
    keep(std::nullopt);
}

SecretsExposure::Exposed SecretsExposure::exposed(const RemoteSettings& remote) const {
    if (!record_ || record_->awaiting) return {};
    auto matches = [&](const std::optional<std::string>& recorded, const std::string& value) {
        return recorded && recorded == fingerprint(record_->key, value);
    };
    return {matches(record_->telegramBotToken, remote.telegram.botToken), matches(record_->ntfyTopic, remote.ntfy.topic)};
}

std::optional<std::string> SecretsExposure::note(const RemoteSettings& remote) const {
    const auto used = exposed(remote);
    if (!used.token && !used.topic) return std::nullopt;
    const bool both = used.token && used.topic;
    const std::string what = both ? "the Telegram bot token and the ntfy topic"
                             : used.token ? "the Telegram bot token"
                                          : "the ntfy topic";
    const std::string with = both ? "a new bot token from @BotFather and a new ntfy topic"
                             : used.token ? "a new bot token from @BotFather"
                                          : "a new ntfy topic";
    // Whoever knows the topic can answer there; a bot answers only the user's own chat.
    return what + " in " + config_.string() + " may have been read by other users" +
           (used.topic ? ", so ntfy carries notices only" : "") + "; replace " + (both ? "them" : "it") + " with " +
           with + ", in Settings > Phone or in " + config_.string();
}

void SecretsExposure::keep(std::optional<Record> next) {
    record_ = std::move(next);
    if (file_.empty()) return;
    if (!record_) {
        std::error_code error;
        std::filesystem::remove(file_, error);
        if (error)
            saveProblem_.set(file_, std::system_error(error), "the next start takes up what it holds");
        else
            saveProblem_.clear(file_);
        return;
    }
    JSONWriter writer;
    writer.add("key", record_->key).add("telegramBotToken", record_->telegramBotToken).add("ntfyTopic", record_->ntfyTopic);
    if (record_->awaiting) writer.add("awaiting", true);
    try {
        AtomicFile::write(file_, OrviaJSON::encode(writer.json(), false), 0600, AtomicFile::AtLink::replace);
        // A fresh file took the place of one that could not be read.
        loadProblem_.clear(file_);
        saveProblem_.clear(file_);
    } catch (const std::exception& error) {
        saveProblem_.set(file_, error, "the next start does not know which phone secrets may have been read");
    }
}

std::optional<std::string> SecretsExposure::refusal() const {
    return saveProblem_.refusal() ? saveProblem_.refusal() : loadProblem_.refusal();
}

std::optional<std::string> SecretsExposure::problem() const {
    return saveProblem_.problem() ? saveProblem_.problem() : loadProblem_.problem();
}

} // namespace orvia
