/*
 * Performs one HTTPS GET through libcurl, either collecting the body in memory or streaming it to
 * the request's sink descriptor, with a byte limit, progress callbacks and an optional extra CA
 * file. https_get refuses any address that is not HTTPS, limits the handle and its redirects to
 * https, and points the write callback on_data at a Transfer holding the request, the handle and
 * the running count. After curl_easy_perform it turns the outcome into one error text in a fixed
 * order: size limit, failed sink write, non-2xx status, then curl's own error.
 */
#include "platform/updater/https_get.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "util/os_error.h"
#include "util/timing.h"
#include "util/url.h"

namespace shell::platform::updater {
namespace {

// State shared between one https_get call and its on_data callbacks; body is filled only when the
// request has no sink.
struct Transfer {
  const HttpsGet* request = nullptr;
  CURL* curl = nullptr;
  std::vector<std::uint8_t> body;
  std::uint64_t received = 0;
  bool too_large = false;
  int write_error = 0;  // errno of a failed write to the sink
};

// Writes all of `data` to `fd`; false on a write error (a full disk).
bool write_all(int fd, const char* data, std::size_t size) {
  // Partial writes are resumed: if write takes 4096 of 10000 bytes, the loop goes on with the
  // other 5904; EINTR retries the same write.
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// libcurl passes body data with an item size of 1, so size is the byte count; returning anything
// but size aborts the transfer with a write error.
std::size_t on_data(char* data, std::size_t, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  // Bodies of non-2xx answers are neither counted nor stored; https_get reports their status
  // afterwards.
  if (status < 200 || status > 299) return size;  // an error page is read and dropped
  // The limit is checked before counting: with max_bytes 100 and 90 received, a 20-byte chunk
  // aborts while a 10-byte one passes, reaching the limit exactly.
  if (transfer.received + size > transfer.request->max_bytes) {
    transfer.too_large = true;
    return 0;
  }
  transfer.received += size;
  if (transfer.request->sink_fd >= 0) {
    if (!write_all(transfer.request->sink_fd, data, size)) {
      // write can return 0 without setting errno, so EIO stands in to keep write_error non-zero.
      transfer.write_error = errno ? errno : EIO;
      return 0;
    }
  } else {
    transfer.body.insert(transfer.body.end(), data, data + size);
  }
  if (const DownloadCallbacks* callbacks = transfer.request->callbacks; callbacks && callbacks->on_chunk) {
    curl_off_t length = -1;
    // The length stays -1 when the answer gives no Content-Length, and the callback then gets
    // none.
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    callbacks->on_chunk(size, length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  return size;
}

// Adds the certificates of the extra CA file to the connection's trust store, beside the system's.
CURLcode add_extra_ca(CURL*, void* ssl_context, void* user) {
  const auto& path = *static_cast<const std::filesystem::path*>(user);
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "re"), std::fclose);
  if (!file) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  int added = 0;
  // Every PEM certificate in the file is read; ones the store refuses are not counted, and a file
  // that adds none fails the handshake.
  while (X509* cert = PEM_read_X509(file.get(), nullptr, nullptr, nullptr)) {
    added += X509_STORE_add_cert(store, cert) == 1;
    X509_free(cert);
  }
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

void init_curl_once() {
  // A function-local static runs curl_global_init only once, even when threads race on the first
  // call.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> https_get(const HttpsGet& request) {
  auto parts = util::parse_url(request.url);
  if (!parts || parts->scheme != "https" || !parts->host)
    return std::unexpected("refused a non-HTTPS address: " + request.url);
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not start an HTTP transfer"));
  Transfer transfer{.request = &request, .curl = curl.get()};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  // Without an Accept value no header list is made and curl gets a null list.
  if (request.accept) headers.reset(curl_slist_append(nullptr, ("Accept: " + *request.accept).c_str()));
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // NOSIGNAL keeps curl from using signals for its timeouts, as this runs off the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(util::scaled_timeout(util::UPDATE_CONNECT_TIMEOUT).count()));
  // A transfer that moves less than one byte a second for the stall time fails instead of hanging.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The stall time is turned into whole seconds: 30000 ms gives 30, and anything under 1000 ms
  // gives 1.
  curl_easy_setopt(
      c, CURLOPT_LOW_SPEED_TIME,
      static_cast<long>(std::max<long>(1, util::scaled_timeout(util::UPDATE_STALL_TIMEOUT).count() / 1000)));
  // A trickle just above the stall limit would otherwise hold the check or the download (and the install)
  // for ever.
  if (request.deadline)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(1, request.deadline->count())));
  if (request.extra_ca) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    // curl takes the callback data as a plain pointer; add_extra_ca only reads the path.
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<std::filesystem::path*>(&*request.extra_ca));
  }
  const CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.too_large)
    return std::unexpected("the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
  if (transfer.write_error)
    return std::unexpected("could not store the download: " + util::os_error_text(transfer.write_error));
  // The status is checked before curl's code so an error page reports its status; status 0, when
  // no answer arrived, falls through to curl's error.
  if (status != 0 && (status < 200 || status > 299))
    return std::unexpected(request.status_error + std::to_string(status));
  if (code != CURLE_OK) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(code)));
  if (request.callbacks && request.callbacks->on_finished) request.callbacks->on_finished();
  // With a sink the returned body is empty; the data is in the sink's file.
  return std::move(transfer.body);
}

}  // namespace shell::platform::updater
