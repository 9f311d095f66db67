// The web keypad's secret: a token of 256 random bits in a file of the
// user's own (mode 0600), the session cookie derived from it, and the one way
// to compare either with what a client sent.
#pragma once

#include <string>
#include <string_view>

namespace kova::kovad {

inline constexpr std::size_t kTokenBytes = 32;

// --token-file's default: $STATE_DIRECTORY/token under systemd (the system
// unit's StateDirectory=kova is /var/lib/kova), else
// $XDG_STATE_HOME/kova/token, else ~/.local/state/kova/token.
std::string DefaultTokenPath();

// Reads the token from `path`, or creates the file (and its folder, 0700)
// with a new one when there is none. Refuses a file that is not a regular
// file of this user's, one that others may read or write, and one whose
// first line is no token (16 to 256 printable characters, no blank).
// Returns "" or the reason.
std::string LoadOrCreateToken(const std::string& path, std::string& token, bool& created);

// 64 hex digits from getrandom(2).
std::string NewToken();

// What the session cookie holds: HMAC-SHA256 of a fixed label under the
// token, as hex. A cookie then never carries the token itself, and a new
// token ends every session.
std::string SessionCookieValue(std::string_view token);

// `given` equals `secret`, in a time that depends on nothing but their
// lengths (CRYPTO_memcmp); an empty secret matches nothing.
bool SameSecret(std::string_view given, std::string_view secret);

}  // namespace kova::kovad
