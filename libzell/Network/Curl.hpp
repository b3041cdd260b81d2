#pragma once
// libcurl, loaded when the first request is made, and owners of its handles.

#include <curl/curl.h>

#include <memory>

namespace zell::curl {

// The functions of libcurl the client calls.  The program does not link
// libcurl: loaded at the program's start, it and the libraries it needs
// (TLS, Kerberos, LDAP, SSH, IDN ...) would cost their loading and symbol
// resolution before the window shows, for a library that only requests use.
struct Library {
  decltype(&::curl_global_init) curl_global_init;
  decltype(&::curl_easy_init) curl_easy_init;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup;
  decltype(&::curl_easy_setopt) curl_easy_setopt;
  decltype(&::curl_easy_perform) curl_easy_perform;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo;
  decltype(&::curl_easy_strerror) curl_easy_strerror;
  decltype(&::curl_slist_append) curl_slist_append;
  decltype(&::curl_slist_free_all) curl_slist_free_all;
  decltype(&::curl_url) curl_url;
  decltype(&::curl_url_cleanup) curl_url_cleanup;
  decltype(&::curl_url_get) curl_url_get;
  decltype(&::curl_url_set) curl_url_set;
  decltype(&::curl_free) curl_free;
  decltype(&::curl_share_init) curl_share_init;
  decltype(&::curl_share_setopt) curl_share_setopt;
};

// libcurl, loaded by the first call and kept for the life of the process.
// Throws base::IOError when it cannot be loaded (then the next call tries
// again).
const Library& library();

struct EasyDeleter {
  void operator()(CURL* h) const { library().curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { library().curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { library().curl_url_cleanup(u); }
};
struct CharDeleter {
  void operator()(char* p) const { library().curl_free(p); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CharDeleter>;

// curl_global_init, once per process.
void ensureGlobalInit();

// The share handle of the process's TLS session cache (lives as long as
// the process); nothing when libcurl cannot make one.
CURLSH* tlsSessionShare();

}  // namespace zell::curl
