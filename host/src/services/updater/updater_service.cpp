/*
 * Runs the update flow behind UpdaterService: a manifest check, a download that is checked against
 * its signature as it streams, and an install on a worker thread. Everything lives in a shared
 * State. Check and Download objects hold that State by shared_ptr and keep themselves alive
 * through the callbacks they pass to the HTTP service, while the install thread holds only a weak
 * reference. Handles in State map ids either to an offered Release or to a Downloaded package
 * file. The caller goes from check, to download (which needs a Release handle), to install (which
 * needs the Downloaded handle), or uses download_and_install for the last two.
 */
#include "services/updater/updater_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

namespace velomir::updater {
namespace {

// Caps Release handles only; add never evicts downloaded-package handles.
constexpr std::size_t kMaxUpdateHandles = 16;
constexpr const char* kUnknownUpdate = "This update is no longer known; check for updates again";
constexpr const char* kPackageManaged =
    "Velomir was installed for all users by the system's package manager, which also installs its updates";

// A 404 with no reason text from the server becomes "404 " followed by reason_phrase(404), and
// becomes just "404" when there is no phrase at all.
std::string status_text(const http::ResponseHead& head) {
  const std::string reason = head.status_text.empty() ? http::reason_phrase(head.status) : head.status_text;
  return std::to_string(head.status) + (reason.empty() ? "" : " " + reason);
}

// Only the stored key is lowercased before each character is compared with `name` as given, so
// `name` must already be lowercase. The first matching header wins.
std::optional<std::string> header(const http::ResponseHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == b; })) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

// A package file on disk together with the release it was downloaded for. Its handle owns it:
// close and the State destructor unlink the file.
struct Downloaded {
  fs::path file;
  Release release;
};
struct Download;

struct UpdaterService::State : std::enable_shared_from_this<State> {
  // The public key and the running version are parsed once here. A failure is kept, not thrown,
  // and shows up later: the key in download, the version in check and install.
  State(core::MainLoop& main_loop, http::HttpService& http_service, Settings given,
        std::function<void(const fs::path&)> restart, FileOps& file_ops)
      : loop(main_loop),
        http(http_service),
        settings(std::move(given)),
        restart_into(std::move(restart)),
        ops(file_ops),
        key(parse_public_key_setting(settings.public_key)),
        running(parse_version(settings.running_version)) {}

  // Waits for any install thread, then unlinks package files whose handles were never closed.
  ~State() {
    if (installer.joinable()) installer.join();
    for (auto& [id, entry] : handles) {
      if (const auto* package = std::get_if<Downloaded>(&entry)) ::unlink(package->file.c_str());
    }
  }

  // Ids start at 1 and only grow, so they are never reused. The map is ordered by id, so the loop
  // evicts the oldest Release handles first: with 16 kept and a 17th added, the lowest-id Release
  // goes and the new one stays. Downloaded entries are neither counted nor evicted.
  std::uint64_t add(std::variant<Release, Downloaded> entry) {
    const std::uint64_t id = next_handle++;
    handles.emplace(id, std::move(entry));
    // Checks hand out handles that a page may never close; keep the newest few.
    std::size_t updates = 0;
    for (const auto& [key, value] : handles) updates += std::holds_alternative<Release>(value) ? 1 : 0;
    for (auto it = handles.begin(); updates > kMaxUpdateHandles && it != handles.end();) {
      if (std::holds_alternative<Release>(it->second)) {
        it = handles.erase(it);
        --updates;
      } else {
        ++it;
      }
    }
    return id;
  }

  // Returns null both for unknown ids and for ids that name a downloaded package.
  const Release* release(std::uint64_t id) const {
    const auto found = handles.find(id);
    return found == handles.end() ? nullptr : std::get_if<Release>(&found->second);
  }

  core::MainLoop& loop;
  http::HttpService& http;
  Settings settings;
  std::function<void(const fs::path&)> restart_into;
  FileOps& ops;
  core::Result<PublicKey> key;
  std::optional<Version> running;
  std::map<std::uint64_t, std::variant<Release, Downloaded>> handles;
  std::uint64_t next_handle = 1;
  // Keeps each Download alive until its finish; the service's destructor also uses this map to
  // cancel requests still running.
  std::map<std::uint64_t, std::shared_ptr<Download>> downloads;  // by HTTP request id
  std::thread installer;
  // Set on the main thread when an install starts and cleared there when its result is posted
  // back, so a second install is refused while one runs.
  bool installing = false;
  InstallKind kind = InstallKind::portable;

  void install(std::uint64_t update, std::optional<std::uint64_t> package, core::Callback<core::Unit> done);
};

// One package download: written to a file and fed to the signature check as it arrives.
struct Download : std::enable_shared_from_this<Download> {
  Download(std::shared_ptr<UpdaterService::State> owner, Release offered, StreamVerifier check, Progress on_progress,
           core::Callback<std::uint64_t> on_done)
      : state(std::move(owner)),
        release(std::move(offered)),
        verifier(std::move(check)),
        progress(std::move(on_progress)),
        done(std::move(on_done)) {}

  // Closes the file if it is still open when the last reference goes away.
  ~Download() {
    if (fd >= 0) ::close(fd);
  }

  // Errors from creating the folder are ignored here, because mkostemp then fails and reports it.
  // mkostemp fills in the Xs in place, so `name` becomes the real path. confirm_started sweeps
  // files that start with the "velomir-update-" prefix.
  void start() {
    std::error_code error;
    fs::create_directories(state->settings.download_folder, error);
    std::string name = (state->settings.download_folder / "velomir-update-XXXXXX").string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      return finish(core::Error{"Could not store the update package in " + state->settings.download_folder.string() +
                                ": " + std::strerror(errno)});
    }
    path = name;
    http::Request request;
    request.url = release.url;
    request_id = state->http.create(std::move(request));
    // The Download is registered before sending so the service can cancel it; between steps, the
    // `self` copies in the callbacks keep it alive.
    state->downloads.emplace(request_id, shared_from_this());
    state->http.send(request_id, [self = shared_from_this()](core::Result<http::ResponseHead> head) {
      if (!head.ok()) return self->finish(core::Error{"The update package could not be downloaded: " + head.error()});
      // Any status other than exactly 200 fails, other 2xx codes included.
      if (head.value().status != 200) {
        return self->finish(core::Error{"The update package could not be downloaded: the server answered " +
                                        status_text(head.value())});
      }
      // The header is compared as text with the announced size, so an absent header passes and
      // only the exact decimal form matches; take checks the byte count again as data arrives.
      if (const auto length = header(head.value(), "content-length");
          length && *length != std::to_string(self->release.size)) {
        return self->finish(core::Error{"The update package is not the size the update server announced (" + *length +
                                        " bytes instead of " + std::to_string(self->release.size) + ")"});
      }
      self->read_next();
    });
  }

  void read_next() {
    // Only one read is outstanding at a time: the next one is requested only after take has
    // handled the chunk, so chunks are hashed and written in order.
    state->http.read_body(request_id, [self = shared_from_this()](core::Result<http::Chunk> chunk) {
      if (!chunk.ok()) {
        return self->finish(core::Error{"The download of the update was cut short after " +
                                        std::to_string(self->received) + " of " + std::to_string(self->release.size) +
                                        " bytes: " + chunk.error()});
      }
      self->take(chunk.value());
    });
  }

  void take(const http::Chunk& chunk) {
    // At the end of the body the byte count must match exactly, and the data is flushed with fsync
    // before the signature is judged. Only a verified file becomes a Downloaded handle, and that
    // handle's id is the result.
    if (chunk.end) {
      if (received != release.size) {
        return finish(core::Error{"The download of the update was cut short: " + std::to_string(received) + " of " +
                                  std::to_string(release.size) + " bytes arrived"});
      }
      if (::fsync(fd) != 0) return finish(stored_failure());
      ::close(fd);
      fd = -1;
      if (auto verified = verifier.finish(); !verified.ok()) return finish(core::Error{verified.error()});
      return finish(state->add(Downloaded{path, release}));
    }
    received += chunk.bytes.size();
    // Checked before hashing or writing, so no byte past the announced size reaches the file.
    if (received > release.size) {
      return finish(core::Error{"The update package is larger than the update server announced (" +
                                std::to_string(release.size) + " bytes)"});
    }
    if (!verifier.update(chunk.bytes)) {
      return finish(core::Error{"The update is refused: the package is too large for its legacy signature"});
    }
    // write may store fewer bytes than asked or be interrupted; the loop retries on EINTR and
    // moves past what was written until the whole chunk is on disk.
    for (std::span<const std::uint8_t> rest(chunk.bytes); !rest.empty();) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return finish(stored_failure());
      rest = rest.subspan(static_cast<std::size_t>(written));
    }
    if (progress) progress(received, release.size);
    read_next();
  }

  // Reads errno, so it must be called straight after the failing call, before anything else can
  // change errno.
  static core::Error stored_failure() {
    return core::Error{"Could not store the update package: " + std::string(std::strerror(errno))};
  }

  // On failure the request is cancelled and the partial file is closed and unlinked; on success
  // the file stays for its handle. `done` is moved out first, so a later finish cannot call it
  // again. The caller still holds a reference when this object is erased from `downloads`.
  void finish(core::Result<std::uint64_t> result) {
    state->downloads.erase(request_id);
    if (!result.ok()) {
      if (request_id != 0) state->http.cancel_request(request_id);
      if (fd >= 0) ::close(fd);
      fd = -1;
      if (!path.empty()) ::unlink(path.c_str());
    }
    auto callback = std::move(done);
    done = nullptr;
    if (callback) callback(std::move(result));
  }

  std::shared_ptr<UpdaterService::State> state;
  Release release;
  StreamVerifier verifier;
  Progress progress;
  core::Callback<std::uint64_t> done;
  int fd = -1;
  fs::path path;
  std::uint64_t request_id = 0;
  std::uint64_t received = 0;
};

// One manifest request: the answer is gathered up to kMaxManifestBytes.
struct Check : std::enable_shared_from_this<Check> {
  Check(std::shared_ptr<UpdaterService::State> owner, core::Callback<std::optional<Offer>> on_done)
      : state(std::move(owner)), done(std::move(on_done)) {}

  void start() {
    http::Request request;
    request.url = state->settings.endpoint;
    request_id = state->http.create(std::move(request));
    state->http.send(request_id, [self = shared_from_this()](core::Result<http::ResponseHead> head) {
      if (!head.ok()) return self->finish(core::Error{"Could not reach the update server: " + head.error()});
      // A 204 means no update is offered and ends the check without an offer.
      if (head.value().status == 204) return self->finish(std::optional<Offer>());
      if (head.value().status != 200) {
        return self->finish(core::Error{"The update server answered " + status_text(head.value())});
      }
      self->read_next();
    });
  }

  void read_next() {
    state->http.read_body(request_id, [self = shared_from_this()](core::Result<http::Chunk> chunk) {
      if (!chunk.ok()) return self->finish(core::Error{"Could not read the update server's answer: " + chunk.error()});
      if (chunk.value().end) return self->answer();
      self->body.append(chunk.value().bytes.begin(), chunk.value().bytes.end());
      // The limit is checked after appending, so the body can pass kMaxManifestBytes by at most
      // one chunk before it is refused.
      if (self->body.size() > kMaxManifestBytes) {
        return self->finish(
            core::Error{"The update server's answer is not a release manifest: it is larger than 1 MiB"});
      }
      self->read_next();
    });
  }

  // The manifest is parsed for this platform. A release that is not newer than the running one,
  // including the same version, yields no offer rather than an error.
  void answer() {
    auto release = parse_manifest(body, platform_name());
    if (!release.ok()) return finish(core::Error{release.error()});
    if (!state->running) return finish(core::Error{"This build's version number is not valid"});
    if (compare_versions(release.value().version, *state->running) <= 0) return finish(std::optional<Offer>());
    // The handle starts at 0 and is replaced by the id that add hands out.
    Offer offer{0,
                release.value().version.text,
                state->settings.running_version,
                release.value().date,
                release.value().notes,
                state->kind == InstallKind::system};
    offer.handle = state->add(std::move(release).value());
    finish(std::optional<Offer>(std::move(offer)));
  }

  void finish(core::Result<std::optional<Offer>> result) {
    // Only a failed check cancels its request.
    if (!result.ok()) state->http.cancel_request(request_id);
    done(std::move(result));
  }

  std::shared_ptr<UpdaterService::State> state;
  core::Callback<std::optional<Offer>> done;
  std::uint64_t request_id = 0;
  std::string body;
};

UpdaterService::UpdaterService(core::MainLoop& loop, http::HttpService& http, Settings settings,
                               std::function<void(const fs::path&)> restart_into, FileOps& ops)
    : state_(std::make_shared<State>(loop, http, std::move(settings), std::move(restart_into), ops)) {
  const Settings& given = state_->settings;
  // kind stays portable unless a layout exists to classify the running executable against.
  if (given.layout) state_->kind = updater::install_kind(given.running_executable, *given.layout);
}

// Cancels downloads still in flight and drops this map's references to them, then waits for an
// install thread to end.
UpdaterService::~UpdaterService() {
  for (auto& [request, download] : state_->downloads) state_->http.cancel_request(request);
  state_->downloads.clear();
  if (state_->installer.joinable()) state_->installer.join();
}

InstallKind UpdaterService::install_kind() const { return state_->kind; }

void UpdaterService::check(core::Callback<std::optional<Offer>> done) {
  std::make_shared<Check>(state_, std::move(done))->start();
}

// The checks run in order, and each one fails before any byte is fetched: a known Release handle,
// not package-managed, a usable public key, a parsable signature, the key id and trusted comment
// verified by StreamVerifier::start, the signed version, and the legacy size cap.
void UpdaterService::download(std::uint64_t update, Progress progress, core::Callback<std::uint64_t> done) {
  const Release* release = state_->release(update);
  if (release == nullptr) return done(core::Error{kUnknownUpdate});
  if (state_->kind == InstallKind::system) return done(core::Error{kPackageManaged});
  if (!state_->key.ok()) return done(core::Error{"Velomir cannot check updates: " + state_->key.error()});
  auto signature = parse_signature(release->signature);
  if (!signature.ok()) return done(core::Error{signature.error()});
  auto verifier = StreamVerifier::start(state_->key.value(), signature.value());
  if (!verifier.ok()) return done(core::Error{verifier.error()});
  // Only the trusted comment is signed: it must name the version the manifest offers, or an
  // old package could be offered as a new one.
  const std::string signed_version = trusted_field(signature.value().trusted_comment, "version");
  // A trusted comment holding "version:2.1.0" yields "2.1.0", which must equal the manifest's
  // version text exactly; a comment without the field gives an empty string and is refused.
  if (signed_version != release->version.text) {
    return done(core::Error{"The update is refused: its package is signed as version " +
                            (signed_version.empty() ? std::string("(none)") : signed_version) +
                            ", not as the offered version " + release->version.text});
  }
  // Refused from the announced size before downloading, since a legacy signature needs the whole
  // file held in memory.
  if (signature.value().algorithm == SignatureAlgorithm::legacy && release->size > kMaxLegacySignedBytes) {
    return done(core::Error{"The update is refused: the package is too large for its legacy signature"});
  }
  // The Release is copied, so the download goes on even if its handle is evicted or closed in the
  // meantime.
  std::make_shared<Download>(state_, *release, std::move(verifier).value(), std::move(progress), std::move(done))
      ->start();
}

// Rejects in a fixed order: neither handle known, no downloaded package, a system install, no
// layout, an install already running, then a version not newer than the running one. That version
// comes from the downloaded package's release, not from `update`.
void UpdaterService::State::install(std::uint64_t update, std::optional<std::uint64_t> package,
                                    core::Callback<core::Unit> done) {
  const auto found = package ? handles.find(*package) : handles.end();
  const auto* downloaded = found == handles.end() ? nullptr : std::get_if<Downloaded>(&found->second);
  if (release(update) == nullptr && downloaded == nullptr) return done(core::Error{kUnknownUpdate});
  if (downloaded == nullptr) return done(core::Error{kInstallBeforeDownload});
  if (kind == InstallKind::system) return done(core::Error{kPackageManaged});
  if (!settings.layout) return done(core::Error{"Velomir cannot install updates: there is no home folder"});
  if (installing) return done(core::Error{"An update is already being installed"});
  const Version version = downloaded->release.version;
  if (!running || compare_versions(version, *running) <= 0) {
    return done(core::Error{"The update is refused: version " + version.text + " is not newer than the running " +
                            settings.running_version + "; Velomir does not go back to older versions"});
  }

  const fs::path file = downloaded->file;
  // The handle is removed before the thread starts, so neither close nor the State destructor will
  // unlink the file; the thread unlinks it after installing, whether or not that succeeded.
  handles.erase(found);
  installing = true;
  // `installing` was false, so any earlier thread has already posted its result, and this join
  // waits at most for its last steps.
  if (installer.joinable()) installer.join();
  // The thread captures copies of the layout, file and version plus references to the loop and
  // file ops, which must outlive it; the destructors join it. The result goes back through
  // main_loop.post, so `installing`, `restart_into` and `done` all run on the main thread.
  installer = std::thread([weak = weak_from_this(), &main_loop = loop, &file_ops = ops, layout = *settings.layout, file,
                           version, done = std::move(done)]() mutable {
    auto result = Installer(file_ops, layout).install(file, version);
    ::unlink(file.c_str());
    main_loop.post([weak, result = std::move(result), done = std::move(done)]() mutable {
      const auto state = weak.lock();
      // If the state is gone, the result and `done` are dropped without a call.
      if (!state) return;
      state->installing = false;
      if (!result.ok()) return done(core::Error{result.error()});
      // restart_into learns the new executable before done reports success.
      state->restart_into(result.value());
      done(core::Unit{});
    });
  });
}

void UpdaterService::install(std::uint64_t update, std::optional<std::uint64_t> package,
                             core::Callback<core::Unit> done) {
  state_->install(update, package, std::move(done));
}

void UpdaterService::download_and_install(std::uint64_t update, Progress progress, core::Callback<core::Unit> done) {
  // The weak reference keeps a pending download from extending the state's life; if the state is
  // gone when the package arrives, install does not run.
  download(update, std::move(progress),
           [weak = std::weak_ptr<State>(state_), update, done](core::Result<std::uint64_t> package) mutable {
             if (!package.ok()) return done(core::Error{package.error()});
             if (const auto state = weak.lock()) state->install(update, package.value(), std::move(done));
           });
}

// Unknown ids are ignored. A Release handle is only forgotten, while a package handle also has its
// file unlinked.
void UpdaterService::close(std::uint64_t handle) {
  const auto found = state_->handles.find(handle);
  if (found == state_->handles.end()) return;
  if (const auto* package = std::get_if<Downloaded>(&found->second)) ::unlink(package->file.c_str());
  state_->handles.erase(found);
}

void UpdaterService::confirm_started() {
  const Settings& settings = state_->settings;
  // Does nothing without a layout.
  if (!settings.layout) return;
  updater::confirm_started(*settings.layout, settings.running_executable);
  // Nothing downloads before this point: files left here by an earlier run are stale.
  std::error_code error;
  for (fs::directory_iterator entry(settings.download_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    // Only files with the prefix that Download::start uses are removed, and any error ends the
    // sweep quietly.
    if (entry->path().filename().string().starts_with("velomir-update-")) ::unlink(entry->path().c_str());
  }
}

}  // namespace velomir::updater
