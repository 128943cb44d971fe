// The account calls and the session file they leave.
#include "cloud/account.h"

#include <system_error>

#include "base/json_read.h"
#include "base/files.h"
#include "base/text.h"
#include "logger/logger.h"
#include "platform/platform.h"
#include "root/root.h"

namespace corvel::cloud {

namespace fs = std::filesystem;

namespace {

// The session is a credential: only its owner may read or write the file.
constexpr unsigned kSessionMode = 0600;

ojson account_failure(const std::string& error) {
    ojson out = ojson::object();
    out["ok"] = false;
    out["error"] = error;
    return out;
}

std::string answer_text(const ojson& answer, const char* name) {
    auto it = answer.find(name);
    return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One account call: the answer, or the failure record with the service's or the offline sentence.
template <class Call>
ojson account_call(Call&& call) {
    try {
        return call();
    } catch (const Failure& f) {
        if (f.failure_kind() == FailureKind::http_status) return account_failure(http_detail(f));
        return account_failure(offline_text(f.kind_name()));
    } catch (const std::exception&) {
        return account_failure(offline_text(current_failure_kind()));
    }
}

}  // namespace

fs::path session_path() {
    const auto folder = root::bot_root() / "cache";
    fs::create_directories(folder);
    return folder / SESSION_NAME;
}

namespace detail {

void write_session_file(const fs::path& path, const ojson& data) {
    files::write_atomic(path, json_line(data), kSessionMode);
    // The mode covers POSIX; Windows needs the file's access list narrowed to the current user.
    if (!platform::get().restrict_to_owner(path))
        logger::log_every("cloud", "could not make " + path.filename().string() + " readable by this user only",
                          "cloud.session_owner", 60.0);
}

ojson read_session_file(const fs::path& path) {
    const auto text = files::try_read_bytes(path);
    if (!text) return ojson::object();
    try {
        ojson parsed = json_read::parse<ojson>(text::decode_utf8_replace(*text));
        if (parsed.is_object()) return parsed;
    } catch (const nlohmann::json::exception&) {
        // a damaged file reads as signed out
    }
    return ojson::object();
}

std::string session_value() { return answer_text(saved_session(), "session"); }

}  // namespace detail

ojson saved_session() {
    try {
        return detail::read_session_file(session_path());
    } catch (const std::exception&) {
        return ojson::object();  // no cache folder: signed out
    }
}

void save_session(const ojson& data) {
    try {
        detail::write_session_file(session_path(), data);
    } catch (const std::exception&) {
        // a sign-in whose session was not saved still returns the service's answer
    }
}

void forget_session() {
    try {
        std::error_code ec;
        fs::remove(session_path(), ec);
    } catch (const std::exception&) {
        // signed out either way as far as this computer can tell
    }
}

std::string http_detail(const Failure& failure) {
    try {
        const ojson answer = json_read::parse<ojson>(text::decode_utf8_replace(failure.answer_body()));
        if (answer.is_object()) {
            auto it = answer.find("detail");
            if (it != answer.end()) return it->is_string() ? it->get<std::string>() : json_text(*it);
        }
    } catch (const nlohmann::json::exception&) {
        // no JSON: the status is all there is to say
    }
    return "the server said " + std::to_string(failure.status());
}

std::string offline_text(std::string_view kind) {
    return "could not reach the server (" + std::string(kind) +
           "). Your bot still works \u2014 this only affects your account page.";
}

ojson register_account(std::string_view email, std::string_view password, std::string_view label,
                       std::string_view contact) {
    ojson body = ojson::object();
    body["email"] = std::string(email);
    body["password"] = std::string(password);
    body["label"] = std::string(label);
    body["contact"] = std::string(contact);
    return account_call([&] { return post_json("/v1/account/register", body, ACCOUNT_TIMEOUT); });
}

ojson login(std::string_view email, std::string_view password) {
    ojson body = ojson::object();
    body["email"] = std::string(email);
    body["password"] = std::string(password);
    return account_call([&] {
        ojson answer = post_json("/v1/account/login", body, ACCOUNT_TIMEOUT);
        if (!answer.is_object()) throw Failure(FailureKind::malformed, "the sign-in answer is not an object");
        const std::string session = answer_text(answer, "session");
        if (!session.empty()) {
            ojson saved = ojson::object();
            saved["session"] = session;
            saved["email"] = answer_text(answer, "email");
            saved["label"] = answer_text(answer, "label");
            save_session(saved);
        }
        return answer;
    });
}

ojson change_password(std::string_view current, std::string_view new_password) {
    ojson body = ojson::object();
    body["session"] = detail::session_value();  // empty when signed out: the service answers that
    body["current_password"] = std::string(current);
    body["new_password"] = std::string(new_password);
    return account_call([&] { return post_json("/v1/account/password", body, ACCOUNT_TIMEOUT); });
}

void logout() {
    ojson body = ojson::object();
    body["session"] = detail::session_value();
    try {
        post_json("/v1/account/logout", body, LOGOUT_TIMEOUT);
    } catch (const std::exception&) {
        // signed out on this computer whatever the service said
    }
    forget_session();
}

}  // namespace corvel::cloud
