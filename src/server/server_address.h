// One address of the sync server as it stands in Kelvanor.ini or follows from
// the account dialog's server name: scheme://[user[:password]@]host[:port][/path].
//
// A protected folder may need a login in the address ("http://user:pass@host").
// Such a password never goes into tmp.bat or the log: commands and lines use
// the address without its login, and curl is handed the login through its
// settings file (RunCommand).
//
// Room src/server: what speaks to the sync server in a sync (commands,
// transfers, reading answers, checking archives). It uses the
// settings and the platform layer, never the sync run: a TransferLog is all
// it knows of one.
#pragma once

#include <string>

namespace kelvanor {

struct ServerAddress {
  std::string scheme;  // lower case: http, https, ftp, ftps ("" when none was written)
  std::string login;   // "user:password" as curl takes it (percent-decoded); "" none
  std::string user;    // the user alone, for saying who logs in
  std::string host;    // as written ("[::1]" keeps its brackets)
  int port = 0;        // as written, else the scheme's own (80, 443, 21, 990)
  bool portWritten = false;
  std::string path;    // "" or "/..." without a trailing slash

  // scheme://host[:port]path: what a command line and the log may hold.
  std::string WithoutLogin() const;
  // scheme://host[:port], without the path.
  std::string Origin() const;
  // Over TLS from the first byte (https, ftps).
  bool Encrypted() const { return scheme == "https" || scheme == "ftps"; }
};

ServerAddress ParseServerAddress(const std::string& address);

// The address without its login; an address without one stays as it is.
std::string AddressWithoutLogin(const std::string& address);
// Its login as curl's "user" setting wants it, "" when it has none.
std::string AddressLogin(const std::string& address);

// `address` moved to `origin` ("https://host[:port]"): its login and path
// stay as written.
std::string WithOrigin(const std::string& address, const std::string& origin);

// The port a scheme uses when none is written; 0 for one the tool does not speak.
int DefaultPort(const std::string& scheme);

}  // namespace kelvanor
