#pragma once

// The main window's CDDB values (section CDDB of Tunemill.ini) as the
// lookup window and its settings dialog read and change them. The main
// window hands its values in and takes them back afterwards.

#include <string>

struct CddbSettings {
    int ServerIndex = 0;       // the chosen server entry, 0 to 9
    int RASIndex = 0;          // 0: no dial-up; k >= 1: the k-th phone-book entry
    bool Firewall = false;     // use the proxy
    std::string ProxyName;     // "address:port"
    std::string EMailName;     // the e-mail address before its first "@"
    std::string EMailServer;   // and after it
};
