#include "velko/signin/http.hpp"

namespace velko::signin {

namespace {

using json = nlohmann::json;

Unexpected<NetError> bad_reply() { return Unexpected(NetError::BadReply); }

// The string member `key` of an object, or nothing when the value is not an object or the member is
// missing or of another type.
const std::string* string_member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

Result<json, NetError> call(const SigninHttpClient& client, std::string_view path, std::string body,
                            const std::vector<std::string>& headers = {}) {
    auto reply = client.post_json(path, std::move(body), headers);
    if (!reply) return Unexpected(reply.error());
    return read_json_reply(std::move(*reply));
}

// What an HTTP header value may hold: no control character other than tab, and no DEL.
bool fits_in_header(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

} // namespace

std::string json_string(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<json, NetError> read_json_reply(HttpReply reply) {
    int status = reply.status();
    if (status == 401 || status == 403) return Unexpected(NetError::Refused);
    if (status < 200 || status > 299) return Unexpected(NetError::Unavailable);
    auto body = reply.read_body();
    if (!body) return bad_reply();
    // The JSON reader would skip a byte-order mark, which is not white space.
    if (body->starts_with("\xEF\xBB\xBF")) return bad_reply();
    // It would also take a NUL byte for the end of the body; no JSON text holds one.
    if (body->find('\0') != std::string::npos) return bad_reply();
    json value = json::parse(*body, nullptr, false);
    if (value.is_discarded()) return bad_reply();
    return value;
}

Result<RefreshedSession, NetError> refresh_session(const SigninHttpClient& client,
                                                   std::string_view refresh_token) {
    auto value = call(client, "/api/auth/refresh", R"({"refreshToken":)" + json_string(refresh_token) + "}");
    if (!value) return Unexpected(value.error());
    const std::string* token = string_member(*value, "token");
    const std::string* refresh = string_member(*value, "refreshToken");
    if (token == nullptr || refresh == nullptr) return bad_reply();
    return RefreshedSession{*token, *refresh};
}

Result<std::string, NetError> mint_ticket(const SigninHttpClient& client, std::string_view access_token) {
    if (!fits_in_header(access_token)) return Unexpected(NetError::Unavailable);
    auto value = call(client, "/api/sso/ticket", R"({"panel":"roven-desktop"})",
                      {"Authorization: Bearer " + std::string(access_token)});
    if (!value) return Unexpected(value.error());
    const std::string* ticket = string_member(*value, "ticket");
    if (ticket == nullptr || ticket->size() < 16) return bad_reply();
    return *ticket;
}

Result<SessionGrant, NetError> redeem_ticket(const SigninHttpClient& client, std::string_view ticket) {
    auto value = call(client, "/api/sso/client-session", R"({"ticket":)" + json_string(ticket) + "}");
    if (!value) return Unexpected(value.error());
    const json& object = *value;
    const std::string* user_id = nullptr;
    if (object.is_object()) {
        if (auto user = object.find("user"); user != object.end()) user_id = string_member(*user, "id");
    }
    const std::string* token = string_member(object, "token");
    const std::string* refresh = string_member(object, "refreshToken");
    if (user_id == nullptr || user_id->empty() || token == nullptr || refresh == nullptr) return bad_reply();
    return SessionGrant{*user_id, *token, *refresh};
}

} // namespace velko::signin
