// corvel.cloud: the web-service client (check-in, token, map sync, report upload, the account,
// admin and file calls) and its two request routines. JSON crosses as text and is parsed on the
// Python side.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>
#include <utility>

#include "binding.h"
#include "cloud/account.h"
#include "cloud/client.h"
#include "cloud/cloud.h"

namespace py = pybind11;

namespace corvel::binding {

namespace cloud = corvel::cloud;

namespace {

py::object json_value(const std::string& text) { return py::module_::import("json").attr("loads")(text); }

std::string json_of(const py::object& value) {
    return py::module_::import("json").attr("dumps")(value).cast<std::string>();
}

// The character id in its text form, whatever the caller passed (an int is usual).
std::string text_form(const py::object& v) { return py::str(v).cast<std::string>(); }

std::filesystem::path path_of(const py::object& p) {
    return py::cast<std::filesystem::path>(py::module_::import("os").attr("fspath")(p));
}

// A record-returning call run without the interpreter lock; its answer as a Python value.
template <class Call>
py::object record_call(Call&& call) {
    std::string answer;
    {
        ScopedRelease nogil;
        answer = cloud::json_text(call());
    }
    corvel::console::deliver_pending();
    return json_value(answer);
}

cloud::ojson record_of(const py::object& value) { return cloud::ojson::parse(json_of(value)); }

}  // namespace

void bind_cloud(py::module_& pkg) {
    auto m = corvel::binding::submodule(pkg, "cloud", "The bot's web-service client.");

    m.def("enabled", &cloud::enabled);
    m.def("token", &cloud::token);
    m.def("_base", &cloud::base);
    m.def("_cache_path", &cloud::cache_path);
    m.def(
        "hello",
        [](const py::object& char_id, const py::object& script) {
            const std::string id = text_form(char_id);
            const std::string name = script.is_none() ? std::string() : text_form(script);
            cloud::HelloAnswer a;
            {
                ScopedRelease nogil;
                a = cloud::hello(id, name);
            }
            corvel::console::deliver_pending();
            return json_value(a.json);
        },
        py::arg("char_id"), py::arg("script") = "", "Check in; the answer record (reachable false when offline).");
    m.def(
        "sync_maps",
        [](const py::object& dest, double budget_s) {
            const auto folder = path_of(dest);
            std::pair<int, int> r;
            {
                ScopedRelease nogil;
                r = cloud::sync_maps(folder, budget_s);
            }
            corvel::console::deliver_pending();
            return py::make_tuple(r.first, r.second);
        },
        py::arg("dest"), py::arg("budget_s") = 60.0);
    m.def(
        "send_report",
        [](const py::object& char_id, const py::object& description, const py::object& bundle) {
            const std::string id = text_form(char_id);
            const std::string text = description.is_none() ? std::string() : text_form(description);
            const auto file = path_of(bundle);
            bool ok = false;
            {
                ScopedRelease nogil;
                ok = cloud::send_report(id, text, file);
            }
            corvel::console::deliver_pending();
            return ok;
        },
        py::arg("char_id"), py::arg("description"), py::arg("bundle"));
    m.def(
        "_post_json",
        [](const std::string& path, const py::object& payload, double timeout) {
            const cloud::ojson body = cloud::ojson::parse(json_of(payload));
            std::string answer;
            {
                ScopedRelease nogil;
                answer = cloud::json_text(cloud::post_json(path, body, timeout));
            }
            corvel::console::deliver_pending();
            return json_value(answer);
        },
        py::arg("path"), py::arg("payload"), py::arg("timeout") = cloud::TIMEOUT);
    m.def(
        "_get",
        [](const std::string& path, double timeout, bool binary) -> py::object {
            std::string answer;
            {
                ScopedRelease nogil;
                answer = binary ? cloud::get_bytes(path, timeout) : cloud::json_text(cloud::get_json(path, timeout));
            }
            corvel::console::deliver_pending();
            if (binary) return py::bytes(answer);
            return json_value(answer);
        },
        py::arg("path"), py::arg("timeout") = cloud::TIMEOUT, py::arg("binary") = false);

    // The account, kept in cache/session.json.
    m.attr("_SESSION_NAME") = cloud::SESSION_NAME;
    m.def("_session_path", &cloud::session_path);
    m.def("saved_session", [] { return record_call([] { return cloud::saved_session(); }); });
    m.def("_save_session", [](const py::object& data) {
        const cloud::ojson record = record_of(data);
        ScopedRelease nogil;
        cloud::save_session(record);
    });
    m.def("forget_session", [] {
        ScopedRelease nogil;
        cloud::forget_session();
    });
    m.def("_offline_text", [](const std::string& kind) { return cloud::offline_text(kind); }, py::arg("kind"));
    m.def(
        "register",
        [](const std::string& email, const std::string& password, const std::string& label,
           const std::string& contact) {
            return record_call([&] { return cloud::register_account(email, password, label, contact); });
        },
        py::arg("email"), py::arg("password"), py::arg("label") = "", py::arg("contact") = "");
    m.def(
        "login",
        [](const std::string& email, const std::string& password) {
            return record_call([&] { return cloud::login(email, password); });
        },
        py::arg("email"), py::arg("password"));
    m.def(
        "change_password",
        [](const std::string& current, const std::string& new_password) {
            return record_call([&] { return cloud::change_password(current, new_password); });
        },
        py::arg("current"), py::arg("new"));
    m.def("logout", [] {
        {
            ScopedRelease nogil;
            cloud::logout();
        }
        corvel::console::deliver_pending();
    });

    // Calls under the session.
    m.def(
        "admin",
        [](const std::string& path, const py::object& payload) {
            std::optional<cloud::ojson> body;
            if (!payload.is_none()) body = record_of(payload);
            return record_call([&] { return cloud::admin(path, body); });
        },
        py::arg("path"), py::arg("payload") = py::none());
    m.def(
        "admin_post",
        [](const std::string& path, const py::object& payload) {
            const cloud::ojson body = record_of(payload);
            return record_call([&] { return cloud::admin_post(path, body); });
        },
        py::arg("path"), py::arg("payload"));
    m.def(
        "upload_file",
        [](const py::object& path) {
            const auto file = path_of(path);
            return record_call([&] { return cloud::upload_file(file); });
        },
        py::arg("path"));
    m.def(
        "download_file",
        [](const py::object& file_id, const py::object& dest) {
            const auto id = py::int_(file_id).cast<std::int64_t>();  // not an integer: the caller's error
            const auto target = path_of(dest);
            return record_call([&] { return cloud::download_file(id, target); });
        },
        py::arg("file_id"), py::arg("dest"));
    m.def("my_files", [] { return record_call([] { return cloud::my_files(); }); });
}

}  // namespace corvel::binding
