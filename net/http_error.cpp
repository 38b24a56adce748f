/*
 * Builds the client's exception messages from two lookup tables: one maps transfer and system
 * error codes to texts, the other maps HTTP statuses to status lines. Both tables are
 * function-local statics, built on first use and shared by every later call. from_system_error
 * prefers the first table and falls back to the system text from strerror_r. from_status consults
 * only the second table and leaves the code at 0.
 */
#include "net/http_error.hpp"

#include <cstring>
#include <string_view>
#include <utility>

namespace http {

namespace {

// One text shared by every row marked obsolete, so those rows cost no extra literal.
constexpr std::string_view obsolete = "Obsolete; no longer used.";

// The system's own text for an error number; empty when the system has none for it.
std::string system_text(std::int32_t code) {
    // The zeroed 256-byte buffer gives strerror_r room for its text. The form used here returns a
    // char pointer, which may point into buffer or at a static string, so the returned pointer is
    // read rather than buffer.
    char buffer[256] = {};
    const char* text = strerror_r(code, buffer, sizeof buffer);
    const std::string_view unknown = "Unknown error";
    // A text that starts with "Unknown error" counts as none, so the caller's message then ends
    // with ": " and nothing after it.
    if (text == nullptr || std::string_view(text).substr(0, unknown.size()) == unknown) {
        return {};
    }
    return text;
}

}  // namespace

// Returns a reference to a static built once on the first call; the map orders its keys by code,
// whatever the row order.
const std::map<std::int32_t, std::string>& winhttp_error_texts() {
    // Filled in this fixed order; a later row for a code replaces the earlier one.
    static const std::map<std::int32_t, std::string> texts = [] {
        // Code 12044 has two rows. Because each row is assigned with table[code], the map keeps
        // the second text, about the server requesting client authentication.
        const std::pair<std::int32_t, std::string_view> rows[] = {
            {12178,
             "Returned by WinHttpGetProxyForUrl when a proxy for the specified URL cannot "
             "be located."},
            {12180,
             "Returned by WinHttpDetectAutoProxyConfigUrl if WinHTTP was unable to "
             "discover the URL of the Proxy Auto-Configuration (PAC) file."},
            {12166,
             "An error occurred executing the script code in the Proxy Auto-Configuration "
             "(PAC) file."},
            {12103,
             "Returned by the HttpRequest object if a specified option cannot be requested "
             "after the Open method has been called."},
            {12102,
             "Returned by the HttpRequest object if a requested operation cannot be "
             "performed after calling the Send method."},
            {12100,
             "Returned by the HttpRequest object if a requested operation cannot be "
             "performed before calling the Open method."},
            {12101,
             "Returned by the HttpRequest object if a requested operation cannot be "
             "performed before calling the Send method."},
            {12029, "Returned if connection to the server failed."},
            {12044, "The server requires SSL client Authentication."},
            {12186,
             "The application does not have the required privileges to access the private "
             "key associated with the client certificate."},
            {12185,
             "The context for the SSL client certificate does not have a private key "
             "associated with it."},
            {12183,
             "Returned by WinHttpReceiveResponse when an overflow condition is encountered "
             "in the course of parsing chunked encoding."},
            {12030,
             "The connection with the server has been reset or terminated, or an "
             "incompatible SSL protocol was encountered."},
            {12155, obsolete},
            {12181,
             "Returned by WinHttpReceiveResponse when a larger number of headers were "
             "present in a response than WinHTTP could receive."},
            {12150, "The requested header cannot be located."},
            {12182,
             "Returned by WinHttpReceiveResponse when the size of headers received exceeds "
             "the limit for the request handle."},
            {12019,
             "The requested operation cannot be carried out because the handle supplied "
             "is not in the correct state."},
            {12018, "The type of handle supplied is incorrect for this operation."},
            {12004, "An internal error has occurred."},
            {12009,
             "A request to WinHttpQueryOption or WinHttpSetOption specified an invalid "
             "option value."},
            {12154, obsolete},
            {12152, "The server response cannot be parsed."},
            {12005, "The URL is not valid."},
            {12015, "The login attempt failed."},
            {12007, "The server name cannot be resolved."},
            {12172, obsolete},
            {12017,
             "The operation was canceled, usually because the handle on which the request "
             "was operating was closed before the operation completed."},
            {12011, "The requested option cannot be set, only queried."},
            {12001, obsolete},
            {12156,
             "The redirection failed because either the scheme changed or all attempts "
             "made to redirect failed (default is five attempts)."},
            {12032, "The WinHTTP function failed."},
            {12184, "Returned when an incoming response exceeds an internal WinHTTP size limit."},
            {12038,
             "Returned when a certificate CN name does not match the passed value "
             "(equivalent to a CERT_E_CN_NO_MATCH error)."},
            {12037,
             "Indicates that a required certificate is not within its validity period "
             "when verifying against the current system clock or the timestamp in the "
             "signed file, or that the validity periods of the certification chain do not "
             "nest correctly (equivalent to a CERT_E_EXPIRED or a "
             "CERT_E_VALIDITYPERIODNESTING error)."},
            {12057,
             "Indicates that revocation cannot be checked because the revocation server "
             "was offline (equivalent to CRYPT_E_REVOCATION_OFFLINE)."},
            {12170,
             "Indicates that a certificate has been revoked (equivalent to "
             "CRYPT_E_REVOKED)."},
            {12179,
             "Indicates that a certificate is not valid for the requested usage "
             "(equivalent to CERT_E_WRONG_USAGE)."},
            {12157,
             "Indicates that an error occurred having to do with a secure channel "
             "(equivalent to error codes that begin with \"SEC_E_\" and \"SEC_I_\" listed "
             "in the \"winerror.h\" header file)."},
            {12175,
             "One or more errors were found in the Secure Sockets Layer (SSL) certificate "
             "sent by the server."},
            {12045,
             "Indicates that a certificate chain was processed, but terminated in a root "
             "certificate that is not trusted by the trust provider (equivalent to "
             "CERT_E_UNTRUSTEDROOT)."},
            {12169,
             "Indicates that a certificate is invalid (equivalent to errors such as "
             "CERT_E_ROLE, CERT_E_PATHLENCONST, CERT_E_CRITICAL, CERT_E_PURPOSE, "
             "CERT_E_ISSUERCHAINING, CERT_E_MALFORMED and CERT_E_CHAINING)."},
            {12012, "The WinHTTP function support is being shut down or unloaded."},
            {12002, "The request has timed out."},
            {12167, "The PAC file cannot be downloaded."},
            {12006, "The URL specified a scheme other than \"http:\" or \"https:\"."},
            {8, "Not enough memory was available to complete the requested operation."},
            {122,
             "The size, in bytes, of the buffer supplied to a function was insufficient to "
             "contain the returned data."},
            {6,
             "The handle passed to the application programming interface (API) has been "
             "either invalidated or closed."},
            {18, "No more files have been found."},
            {259, "No more items have been found."},
            {50,
             "The required protocol stack is not loaded and the application cannot start "
             "WinSock."},
            {12044,
             "Returned by WinHttpReceiveResponse when the server requests client "
             "authentication"},
        };
        // Assignment rather than insert is what lets a later row override an earlier one with the
        // same code.
        std::map<std::int32_t, std::string> table;
        for (const auto& [code, text] : rows) {
            table[code] = std::string(text);
        }
        return table;
    }();
    // The reference stays valid for the rest of the program.
    return texts;
}

// Built from a plain initialiser list because each status appears once; lookups need an exact
// match, so 308 or 418 find nothing.
const std::map<int, std::string>& status_line_texts() {
    static const std::map<int, std::string> texts = {
        {1, "The response's status line was malformed."},
        {2, "The response's headers were malformed."},
        {100, "100 Continue"},
        {101, "101 Switching Protocols"},
        {200, "200 OK"},
        {201, "201 Created"},
        {202, "202 Accepted"},
        {203, "203 Non-Authoritative Information"},
        {204, "204 No Content"},
        {205, "205 Reset Content"},
        {206, "206 Partial Content"},
        {300, "300 Multiple Choices"},
        {301, "301 Moved Permanently"},
        {302, "302 Found"},
        {303, "303 See Other"},
        {304, "304 Not Modified"},
        {305, "305 Use Proxy"},
        {307, "307 Temporary Redirect"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {402, "402 Payment Required"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {405, "405 Method Not Allowed"},
        {406, "406 Not Acceptable"},
        {407, "407 Proxy Authentication Required"},
        {408, "408 Request Time-out"},
        {409, "409 Conflict"},
        {410, "410 Gone"},
        {411, "411 Length Required"},
        {412, "412 Precondition Failed"},
        {413, "413 Request Entity Too Large"},
        {414, "414 Request URI Too Large"},
        {415, "415 Unsupported Media Type"},
        {416, "416 Requested Range Not Satisfiable"},
        {417, "417 Expectation Failed"},
        {500, "500 Internal Server Error"},
        {501, "501 Not Implemented"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {504, "504 Gateway Timeout"},
        {505, "505 HTTP Version Not Supported"},
    };
    return texts;
}

// timeout (12002) gives "Win32 Error(12002) The request has timed out."; a code absent from the
// table gives "Win32 Error(<code>) : " followed by the system text, which may be empty.
http_error_t http_error_t::from_system_error(std::int32_t code) {
    // The prefix ends with a space, so a table text follows it directly while the fallback adds ":
    // " after that space.
    std::string message = "Win32 Error(" + std::to_string(code) + ") ";
    const auto& texts = winhttp_error_texts();
    // The table wins even when the system also has a text for the code.
    if (auto row = texts.find(code); row != texts.end()) {
        message += row->second;
    } else {
        message += ": " + system_text(code);
    }
    // The given code is kept, so callers can read it back through code().
    return http_error_t(std::move(message), code);
}

// 503 gives "503 Service Unavailable"; a status absent from the table, such as 418, still yields
// an exception, just with an empty message. The code is always 0 here, while from_system_error
// keeps the code it was given.
http_error_t http_error_t::from_status(int status) {
    const auto& texts = status_line_texts();
    auto row = texts.find(status);
    return http_error_t(row == texts.end() ? std::string() : row->second, 0);
}

}  // namespace http
