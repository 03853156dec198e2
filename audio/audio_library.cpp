#include "audio/audio_library.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "audio/stream_source.h"

namespace audio {

namespace {

// Our stream protocol. Each stream's libmpv instance registers it and loads
// exactly one address of it; the number makes every address unique, so a
// reference inside a file ("velloro-stream://other") is told apart.
constexpr const char* kProtocol = "velloro-stream";
// An address our protocol refuses: what the load hook puts in place of
// anything that is not the stream we loaded.
constexpr const char* kRefusedUri = "velloro-stream://refused";
// How long a file stream may take to be recognised as audio before the
// caller gets it anyway (a local file is read in milliseconds; this only
// bounds a pathological case such as a file on a hung network mount).
constexpr auto kFileProbeTimeout = std::chrono::seconds(10);

std::atomic<uint64_t> GStreamNumber{0};

// --- module state ---

struct TDeviceEntry {
  std::string Name;         // libmpv's device name ("auto", "alsa/default", ...)
  std::string Description;  // for people
};

struct TLibraryState {
  std::mutex Lock;
  // Device 0 is always there; the others once they were listed.
  std::vector<TDeviceEntry> Devices{{"auto", "Autoselect device"}};
  bool DevicesListed = false;
  std::set<int> OpenDevices;
  int CurrentDevice = -1;
  int Rate = 0;
  std::set<TAudioStream::TImpl*> Streams;  // alive, for LibraryFree
  std::atomic<uint32_t> InitCalls{0};
};

TLibraryState& State() {
  static TLibraryState state;
  return state;
}

// The libmpv audio output: libmpv's own choice unless the environment names
// one (tests: "null").
std::string OutputDriver() {
  const char* value = std::getenv("VELLORO_AUDIO_OUTPUT");
  return value != nullptr ? std::string(value) : std::string();
}

struct TCoreDeleter {
  void operator()(mpv_handle* core) const { mpv_terminate_destroy(core); }
};
using TCore = std::unique_ptr<mpv_handle, TCoreDeleter>;

// Options every instance gets, before mpv_initialize. The ones marked
// required keep libmpv from opening things on its own or from reaching
// outside the program; an instance that refuses one of them is not used.
bool ApplyBaseOptions(mpv_handle* core, std::string& error) {
  struct TOption {
    const char* Name;
    const char* Value;
    bool Required;
  };
  static constexpr TOption kOptions[] = {
      // No configuration files, no terminal, no key bindings, no scripts
      // (the on-screen controller, stats, console), no youtube-dl helper.
      {"config", "no", true},
      {"terminal", "no", true},
      {"input-default-bindings", "no", true},
      {"input-vo-keyboard", "no", false},
      {"input-builtin-bindings", "no", false},
      {"load-scripts", "no", true},
      {"ytdl", "no", true},
      {"load-stats-overlay", "no", false},
      {"load-osd-console", "no", false},
      {"load-auto-profiles", "no", false},
      {"osc", "no", false},
      // Audio only: no window, no video or cover picture, no subtitles.
      {"vid", "no", true},
      {"vo", "null", true},
      {"audio-display", "no", false},
      {"sid", "no", false},
      // Nothing beside the stream is looked for or opened: no external
      // audio, subtitle or cover files, no neighbouring files, no
      // references inside the stream (playlists, EDL, cue sheets, ordered
      // chapters, mov references, HLS), and the demuxer library may open no
      // protocol of its own.
      {"audio-file-auto", "no", false},
      {"sub-auto", "no", false},
      {"cover-art-auto", "no", false},
      {"autoload-files", "no", false},
      {"access-references", "no", true},
      {"load-unsafe-playlists", "no", true},
      {"ordered-chapters", "no", false},
      {"demuxer-lavf-o", "protocol_whitelist=none", true},
      // No remembered positions.
      {"resume-playback", "no", false},
      {"save-position-on-quit", "no", false},
  };
  for (const TOption& option : kOptions) {
    int result = mpv_set_option_string(core, option.Name, option.Value);
    if (result < 0 && option.Required) {
      error = std::string("The audio library refused the setting ") + option.Name + " (" + mpv_error_string(result) +
              ").";
      return false;
    }
  }
  std::string driver = OutputDriver();
  if (!driver.empty()) {
    int result = mpv_set_option_string(core, "ao", driver.c_str());
    if (result < 0) {
      error = "The audio output \"" + driver + "\" is not known to the audio library.";
      return false;
    }
  }
  return true;
}

std::string NodeString(const mpv_node& map, std::string_view key) {
  if (map.format != MPV_FORMAT_NODE_MAP || map.u.list == nullptr) return {};
  for (int i = 0; i < map.u.list->num; ++i) {
    if (key == map.u.list->keys[i] && map.u.list->values[i].format == MPV_FORMAT_STRING) {
      return map.u.list->values[i].u.string;
    }
  }
  return {};
}

// A started instance without a stream: proof that the library works and
// takes our settings (and the output named in the environment).
TCore StartIdleCore() {
  TCore core(mpv_create());
  if (!core) return nullptr;
  std::string error;
  if (!ApplyBaseOptions(core.get(), error)) return nullptr;
  mpv_set_option_string(core.get(), "idle", "yes");
  if (mpv_initialize(core.get()) < 0) return nullptr;
  return core;
}

// The output devices as libmpv lists them; the first is "auto". Listing
// asks every sound system libmpv knows (PipeWire, PulseAudio, ALSA, JACK),
// so it is done only when a device other than the default is wanted.
bool ReadDevices(std::vector<TDeviceEntry>& devices) {
  TCore core = StartIdleCore();
  if (!core) return false;
  mpv_node list;
  if (mpv_get_property(core.get(), "audio-device-list", MPV_FORMAT_NODE, &list) < 0) return false;
  devices.clear();
  if (list.format == MPV_FORMAT_NODE_ARRAY && list.u.list != nullptr) {
    for (int i = 0; i < list.u.list->num; ++i) {
      const mpv_node& entry = list.u.list->values[i];
      std::string name = NodeString(entry, "name");
      if (!name.empty()) devices.push_back({name, NodeString(entry, "description")});
    }
  }
  mpv_free_node_contents(&list);
  if (devices.empty() || devices.front().Name != "auto") devices.insert(devices.begin(), {"auto", "Autoselect device"});
  return true;
}

// --- our stream protocol ---

// One opening of a stream by libmpv: its own read position over the
// stream's shared source.
struct TStreamCookie {
  std::shared_ptr<TStreamSource> Source;
  uint64_t Position = 0;
  std::atomic<bool> Abandoned{false};
};

int64_t StreamRead(void* cookie, char* buffer, uint64_t size) {
  auto* stream = static_cast<TStreamCookie*>(cookie);
  int64_t count = stream->Source->ReadAt(stream->Position, buffer, size, stream->Abandoned);
  if (count > 0) stream->Position += static_cast<uint64_t>(count);
  return count;
}

int64_t StreamSeek(void* cookie, int64_t offset) {
  auto* stream = static_cast<TStreamCookie*>(cookie);
  if (offset < 0 || !stream->Source->Reach(static_cast<uint64_t>(offset), stream->Abandoned)) {
    return MPV_ERROR_GENERIC;
  }
  stream->Position = static_cast<uint64_t>(offset);
  return offset;
}

int64_t StreamSize(void* cookie) {
  int64_t size = static_cast<TStreamCookie*>(cookie)->Source->Size();
  return size >= 0 ? size : static_cast<int64_t>(MPV_ERROR_UNSUPPORTED);
}

void StreamCancel(void* cookie) {
  auto* stream = static_cast<TStreamCookie*>(cookie);
  stream->Abandoned = true;
  stream->Source->WakeReaders();
}

void StreamClose(void* cookie) { delete static_cast<TStreamCookie*>(cookie); }

}  // namespace

// --- the stream ---

class TAudioStream::TImpl {
 public:
  TImpl(std::shared_ptr<TStreamSource> source, std::string fileName)
      : FSource(std::move(source)), FFileName(std::move(fileName)) {
    FUri = std::string(kProtocol) + "://" + std::to_string(++GStreamNumber);
  }

  ~TImpl() { Shutdown(); }

  // Makes the instance and starts loading; false with the reason in error.
  bool Start(TSampleFormat format, int device, const std::string& deviceName, int rate, bool network,
             std::string& error) {
    FDevice = device;
    FCore = mpv_create();
    if (FCore == nullptr) {
      error = "The audio library could not be started.";
      return false;
    }
    if (!ApplyBaseOptions(FCore, error)) return false;
    auto set = [&](const char* name, const std::string& value) { mpv_set_option_string(FCore, name, value.c_str()); };
    // Stay alive with nothing loaded; keep the stream at its end instead of
    // unloading it, so its length and position still answer and Play can
    // start it again; made paused, as a new stream does not play by itself.
    set("idle", "yes");
    set("keep-open", "yes");
    set("pause", "yes");
    set("hr-seek", "yes");
    set("audio-pitch-correction", "no");
    if (!deviceName.empty()) set("audio-device", deviceName);
    if (rate > 0) set("audio-samplerate", std::to_string(rate));
    if (format == TSampleFormat::UInt8) set("audio-format", "u8");
    if (format == TSampleFormat::Float32) set("audio-format", "float");
    // A download that falls behind pauses playback until enough arrived,
    // which the status reports as Stalled.
    if (network) set("cache", "yes");
    int result = mpv_initialize(FCore);
    if (result < 0) {
      error = std::string("The audio library could not be started (") + mpv_error_string(result) + ").";
      return false;
    }
    result = mpv_stream_cb_add_ro(FCore, kProtocol, this, &TImpl::OpenStream);
    if (result >= 0) result = mpv_hook_add(FCore, 0, "on_load", 0);
    if (result < 0) {
      error = std::string("The audio library could not be prepared (") + mpv_error_string(result) + ").";
      return false;
    }
    FEvents = std::thread([this] { EventLoop(); });
    const char* command[] = {"loadfile", FUri.c_str(), nullptr};
    result = mpv_command(FCore, command);
    if (result < 0) {
      error = std::string("The audio library could not load the stream (") + mpv_error_string(result) + ").";
      return false;
    }
    return true;
  }

  // Waits until the stream was recognised as audio or refused.
  bool WaitUntilLoaded(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, timeout, [&] { return FLoaded || FEnded; });
    return !FEnded;
  }

  void StartDownload(std::string url, platform::THttpsOptions options) {
    auto download = std::static_pointer_cast<TDownloadSource>(FSource);
    options.Cancel = &download->CancelFlag();
    FDownloader = std::thread([download, url = std::move(url), options = std::move(options)] {
      platform::THttpsResponse response = platform::HttpsStream(
          platform::THttpsRequest{"GET", url, {}, {}}, [&](std::string_view piece) { download->Append(piece); },
          options);
      download->Finish(response.Ok() ? std::string() : response.ErrorText);
    });
  }

  // Idempotent; afterwards the stream is silent for good.
  void Shutdown() {
    {
      std::lock_guard lock(FLock);
      if (FShutdown) return;
      FShutdown = true;
    }
    // Wake every reader and stop the download, then the event thread, then
    // libmpv itself (which closes the stream instances on its way out).
    FSource->Cancel();
    if (FDownloader.joinable()) FDownloader.join();
    if (FCore != nullptr) {
      FQuit = true;
      if (FEvents.joinable()) {
        mpv_wakeup(FCore);
        FEvents.join();
      }
      mpv_terminate_destroy(FCore);
      FCore = nullptr;
    }
  }

  bool Alive() {
    std::lock_guard lock(FLock);
    return !FShutdown && !FEnded;
  }

  bool Play(bool restart) {
    if (!Alive()) return false;
    bool rewind = restart || AtEnd();
    if (rewind) SeekTo(0);
    if (!SetFlag("pause", false)) return false;
    std::lock_guard lock(FLock);
    FIntent = TChannelActivity::Playing;
    return true;
  }

  bool Pause() {
    if (!Alive()) return false;
    if (!SetFlag("pause", true)) return false;
    std::lock_guard lock(FLock);
    // Pausing a stream that is not playing changes nothing, as a pause
    // button on a stopped player does.
    if (FIntent == TChannelActivity::Playing) FIntent = TChannelActivity::Paused;
    return true;
  }

  bool Stop() {
    if (!Alive()) return false;
    if (!SetFlag("pause", true)) return false;
    std::lock_guard lock(FLock);
    FIntent = TChannelActivity::Stopped;
    return true;
  }

  TChannelActivity Activity() {
    {
      std::lock_guard lock(FLock);
      if (FShutdown || FEnded) return TChannelActivity::Stopped;
      if (FIntent != TChannelActivity::Playing) return FIntent;
    }
    if (AtEnd()) {
      std::lock_guard lock(FLock);
      FIntent = TChannelActivity::Stopped;
      return TChannelActivity::Stopped;
    }
    if (GetFlag("paused-for-cache", false)) return TChannelActivity::Stalled;
    return TChannelActivity::Playing;
  }

  double Length() {
    double seconds = -1;
    if (!Alive() || mpv_get_property(FCore, "duration", MPV_FORMAT_DOUBLE, &seconds) < 0) return -1;
    return seconds;
  }

  double Position() {
    double seconds = 0;
    if (!Alive() || mpv_get_property(FCore, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0) return 0;
    // Right after a seek libmpv may count from a little before the start
    // (the output's delay); nobody is before the start.
    return std::max(seconds, 0.0);
  }

  bool SetPosition(double seconds) {
    if (!Alive() || !std::isfinite(seconds) || seconds < 0) return false;
    return SeekTo(seconds);
  }

  float Volume() {
    double volume = 0;
    if (!Alive() || mpv_get_property(FCore, "volume", MPV_FORMAT_DOUBLE, &volume) < 0) return 0;
    return static_cast<float>(volume / 100.0);
  }

  bool SetVolume(float volume) {
    if (!Alive() || !std::isfinite(volume)) return false;
    double value = std::clamp(static_cast<double>(volume), 0.0, 1.0) * 100.0;
    return mpv_set_property(FCore, "volume", MPV_FORMAT_DOUBLE, &value) >= 0;
  }

  float Speed() {
    double speed = 0;
    if (!Alive() || mpv_get_property(FCore, "speed", MPV_FORMAT_DOUBLE, &speed) < 0) return 0;
    return static_cast<float>(speed);
  }

  bool SetSpeed(float speed) {
    if (!Alive() || !std::isfinite(speed) || speed <= 0) return false;
    double value = speed;
    return mpv_set_property(FCore, "speed", MPV_FORMAT_DOUBLE, &value) >= 0;
  }

  bool Loop() {
    if (!Alive()) return false;
    char* value = mpv_get_property_string(FCore, "loop-file");
    bool loop = value != nullptr && std::string_view(value) != "no";
    mpv_free(value);
    return loop;
  }

  bool SetLoop(bool loop) {
    if (!Alive()) return false;
    return mpv_set_property_string(FCore, "loop-file", loop ? "inf" : "no") >= 0;
  }

  int Device() { return FDevice; }

  bool SetDevice(int device, const std::string& name) {
    if (!Alive()) return false;
    if (mpv_set_property_string(FCore, "audio-device", name.c_str()) < 0) return false;
    FDevice = device;
    return true;
  }

  TChannelInfo Info() {
    TChannelInfo info;
    info.FileName = FFileName;
    if (!Alive()) return info;
    int64_t value = 0;
    if (mpv_get_property(FCore, "audio-params/samplerate", MPV_FORMAT_INT64, &value) >= 0) {
      info.Frequency = static_cast<int>(value);
    }
    if (mpv_get_property(FCore, "audio-params/channel-count", MPV_FORMAT_INT64, &value) >= 0) {
      info.Channels = static_cast<int>(value);
    }
    return info;
  }

  bool IsOpen() {
    std::lock_guard lock(FLock);
    return !FShutdown && !FEnded;
  }

  std::string ErrorText() {
    // The download's own reason says more than the decoder's ("the server
    // answered 404" rather than "unrecognized file format").
    std::string source = FSource->ErrorText();
    if (!source.empty()) return source;
    std::lock_guard lock(FLock);
    return FDecodeError;
  }

 private:
  static int OpenStream(void* userData, char* uri, mpv_stream_cb_info* info) {
    auto* self = static_cast<TImpl*>(userData);
    if (uri == nullptr || self->FUri != uri) return MPV_ERROR_LOADING_FAILED;
    auto* cookie = new (std::nothrow) TStreamCookie{self->FSource};
    if (cookie == nullptr) return MPV_ERROR_LOADING_FAILED;
    info->cookie = cookie;
    info->read_fn = &StreamRead;
    info->seek_fn = &StreamSeek;
    info->size_fn = &StreamSize;
    info->close_fn = &StreamClose;
    info->cancel_fn = &StreamCancel;
    return 0;
  }

  void EventLoop() {
    while (true) {
      mpv_event* event = mpv_wait_event(FCore, -1);
      switch (event->event_id) {
        case MPV_EVENT_SHUTDOWN:
          return;
        case MPV_EVENT_HOOK: {
          // Before libmpv opens anything it loads: only our own stream may
          // be opened, whatever a file or playlist entry asked for.
          auto* hook = static_cast<mpv_event_hook*>(event->data);
          char* target = mpv_get_property_string(FCore, "stream-open-filename");
          if (target == nullptr || FUri != target) mpv_set_property_string(FCore, "stream-open-filename", kRefusedUri);
          mpv_free(target);
          mpv_hook_continue(FCore, hook->id);
          break;
        }
        case MPV_EVENT_FILE_LOADED: {
          std::lock_guard lock(FLock);
          FLoaded = true;
          FChanged.notify_all();
          break;
        }
        case MPV_EVENT_PLAYBACK_RESTART: {
          std::lock_guard lock(FLock);
          if (FSeeksPending > 0) --FSeeksPending;
          break;
        }
        case MPV_EVENT_END_FILE: {
          auto* end = static_cast<mpv_event_end_file*>(event->data);
          std::lock_guard lock(FLock);
          FEnded = true;
          if (end->reason == MPV_END_FILE_REASON_ERROR && FDecodeError.empty()) {
            FDecodeError = std::string("The audio could not be played (") + mpv_error_string(end->error) + ").";
          }
          FChanged.notify_all();
          break;
        }
        default:
          break;
      }
      if (FQuit) return;
    }
  }

  bool SetFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    return mpv_set_property(FCore, name, MPV_FORMAT_FLAG, &flag) >= 0;
  }

  bool GetFlag(const char* name, bool fallback) {
    int flag = 0;
    if (mpv_get_property(FCore, name, MPV_FORMAT_FLAG, &flag) < 0) return fallback;
    return flag != 0;
  }

  // libmpv carries out a seek a moment after it was asked for, and until it
  // has, it still says it is at the end; a seek we asked for counts as done
  // at the restart of playback that follows it.
  bool SeekTo(double seconds) {
    std::string target = std::to_string(seconds);
    const char* command[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    {
      std::lock_guard lock(FLock);
      ++FSeeksPending;
    }
    if (mpv_command(FCore, command) >= 0) return true;
    std::lock_guard lock(FLock);
    --FSeeksPending;
    return false;
  }

  bool AtEnd() {
    {
      std::lock_guard lock(FLock);
      if (FSeeksPending > 0) return false;
    }
    return GetFlag("eof-reached", false);
  }

  std::shared_ptr<TStreamSource> FSource;
  std::string FFileName;
  std::string FUri;
  mpv_handle* FCore = nullptr;
  std::thread FEvents;
  std::thread FDownloader;
  std::atomic<bool> FQuit{false};
  int FDevice = -1;

  std::mutex FLock;
  std::condition_variable FChanged;
  bool FShutdown = false;
  bool FLoaded = false;
  bool FEnded = false;  // libmpv gave the stream up (failed, or refused)
  int FSeeksPending = 0;
  std::string FDecodeError;
  TChannelActivity FIntent = TChannelActivity::Stopped;
};

// --- module functions ---

bool LibraryInit(int device, int rate) {
  TLibraryState& state = State();
  ++state.InitCalls;
  if (device < -1 || rate <= 0) return false;
  std::lock_guard lock(state.Lock);
  int actual = device == -1 ? 0 : device;
  if (state.OpenDevices.count(actual) != 0) return false;
  if (!StartIdleCore()) return false;
  if (actual > 0 && !state.DevicesListed) {
    if (!ReadDevices(state.Devices)) return false;
    state.DevicesListed = true;
  }
  if (actual >= static_cast<int>(state.Devices.size())) return false;
  state.OpenDevices.insert(actual);
  state.CurrentDevice = actual;
  state.Rate = rate;
  return true;
}

int LibraryGetDevice() {
  std::lock_guard lock(State().Lock);
  return State().CurrentDevice;
}

void LibraryFree() {
  TLibraryState& state = State();
  std::set<TAudioStream::TImpl*> streams;
  {
    std::lock_guard lock(state.Lock);
    streams = state.Streams;
    state.OpenDevices.clear();
    state.CurrentDevice = -1;
    state.Rate = 0;
  }
  for (TAudioStream::TImpl* stream : streams) stream->Shutdown();
}

std::vector<std::string> LibraryDeviceNames() {
  TLibraryState& state = State();
  std::lock_guard lock(state.Lock);
  if (!state.DevicesListed && ReadDevices(state.Devices)) state.DevicesListed = true;
  std::vector<std::string> names;
  for (const TDeviceEntry& device : state.Devices) {
    names.push_back(device.Description.empty() ? device.Name : device.Description);
  }
  return names;
}

uint32_t LibraryInitCalls() { return State().InitCalls.load(); }

namespace {

// "https://" in any letter case, then a host: everything else (http, file,
// edl, lavf, device and libmpv's own protocols) is no address of ours.
bool IsHttpsAddress(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return url[kScheme.size()] != '/';
}

// The device the streams use now and its libmpv name; false before
// LibraryInit.
bool CurrentOutput(int& device, std::string& name, int& rate) {
  TLibraryState& state = State();
  std::lock_guard lock(state.Lock);
  if (state.CurrentDevice < 0) return false;
  device = state.CurrentDevice;
  name = state.Devices[static_cast<size_t>(device)].Name;
  rate = state.Rate;
  return true;
}

}  // namespace

std::unique_ptr<TAudioStream> TAudioStream::CreateFromFile(const std::string& fileName, TSampleFormat format,
                                                           std::string& error) {
  int device = -1;
  int rate = 0;
  std::string deviceName;
  if (!CurrentOutput(device, deviceName, rate)) {
    error = "The audio device has not been initialised.";
    return nullptr;
  }
  std::shared_ptr<TStreamSource> source;
  try {
    source = std::make_shared<TFileSource>(fileName);
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
  auto impl = std::make_unique<TImpl>(source, fileName);
  if (!impl->Start(format, device, deviceName, rate, false, error)) return nullptr;
  if (!impl->WaitUntilLoaded(kFileProbeTimeout)) {
    error = impl->ErrorText();
    if (error.empty()) error = "The file \"" + fileName + "\" could not be played.";
    return nullptr;
  }
  return std::unique_ptr<TAudioStream>(new TAudioStream(std::move(impl)));
}

std::unique_ptr<TAudioStream> TAudioStream::CreateFromUrl(const std::string& url, TSampleFormat format,
                                                          const platform::THttpsOptions& options, std::string& error) {
  int device = -1;
  int rate = 0;
  std::string deviceName;
  if (!CurrentOutput(device, deviceName, rate)) {
    error = "The audio device has not been initialised.";
    return nullptr;
  }
  if (!IsHttpsAddress(url)) {
    error = "Only https addresses are played; the address was refused.";
    return nullptr;
  }
  auto source = std::make_shared<TDownloadSource>();
  auto impl = std::make_unique<TImpl>(source, url);
  // The client checks the address once more, as for every request, and
  // follows redirects only to https addresses.
  impl->StartDownload(url, options);
  if (!impl->Start(format, device, deviceName, rate, true, error)) return nullptr;
  return std::unique_ptr<TAudioStream>(new TAudioStream(std::move(impl)));
}

TAudioStream::TAudioStream(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {
  std::lock_guard lock(State().Lock);
  State().Streams.insert(FImpl.get());
}

TAudioStream::~TAudioStream() {
  {
    std::lock_guard lock(State().Lock);
    State().Streams.erase(FImpl.get());
  }
  FImpl->Shutdown();
}

bool TAudioStream::Play(bool restart) { return FImpl->Play(restart); }
bool TAudioStream::Pause() { return FImpl->Pause(); }
bool TAudioStream::Stop() { return FImpl->Stop(); }
TChannelActivity TAudioStream::Activity() { return FImpl->Activity(); }
double TAudioStream::Length() { return FImpl->Length(); }
double TAudioStream::Position() { return FImpl->Position(); }
bool TAudioStream::SetPosition(double seconds) { return FImpl->SetPosition(seconds); }
float TAudioStream::Volume() { return FImpl->Volume(); }
bool TAudioStream::SetVolume(float volume) { return FImpl->SetVolume(volume); }
float TAudioStream::Speed() { return FImpl->Speed(); }
bool TAudioStream::SetSpeed(float speed) { return FImpl->SetSpeed(speed); }
bool TAudioStream::Loop() { return FImpl->Loop(); }
bool TAudioStream::SetLoop(bool loop) { return FImpl->SetLoop(loop); }
int TAudioStream::Device() { return FImpl->Device(); }
TChannelInfo TAudioStream::Info() { return FImpl->Info(); }
bool TAudioStream::IsOpen() { return FImpl->IsOpen(); }
std::string TAudioStream::ErrorText() { return FImpl->ErrorText(); }

bool TAudioStream::SetDevice(int device) {
  std::string name;
  {
    TLibraryState& state = State();
    std::lock_guard lock(state.Lock);
    if (state.OpenDevices.count(device) == 0) return false;
    name = state.Devices[static_cast<size_t>(device)].Name;
  }
  return FImpl->SetDevice(device, name);
}

}  // namespace audio
