#pragma once
// Owners of libcurl's handles.

#include <curl/curl.h>

#include <memory>

namespace zell::curl {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CharDeleter {
  void operator()(char* p) const { curl_free(p); }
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
