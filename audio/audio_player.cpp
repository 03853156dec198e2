#include "audio/audio_player.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>

namespace audio {

namespace {

// Devices 0 to 31 that InitAudioDevice opened, one bit each. Only the
// user-interface thread calls the device functions; atomic all the same.
std::atomic<uint32_t> GOpenDevices{0};

// The default device, as the audio library numbers it.
constexpr int kDefaultDevice = 0;

TSampleFormat SampleFormatOf(TAudioFormat format) {
  switch (format) {
    case TAudioFormat::None:
    case TAudioFormat::PCM16Bit:
      return TSampleFormat::Default;
    case TAudioFormat::PCM8BIT:
      return TSampleFormat::UInt8;
    case TAudioFormat::PCM32BitFloat:
      return TSampleFormat::Float32;
    case TAudioFormat::PCM24Bit:
    case TAudioFormat::PCM32Bit:
      break;
  }
  throw EAudioError("Unsupported stream format.");
}

bool FileExists(const std::string& fileName) {
  struct stat info;
  return !fileName.empty() && ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int64_t Milliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return std::llround(seconds * 1000.0);
}

}  // namespace

bool InitAudioDevice(int device, int rate) {
  if (device < -1) throw EAudioError("Invalid device index");
  // The default device has a number of its own, so asking for it twice (as
  // -1, or as -1 and then 0) is seen here and the library is not asked again.
  int number = device == -1 ? kDefaultDevice : device;
  if (number < 32 && (GOpenDevices.load() & (1u << number)) != 0) return false;
  if (!LibraryInit(device, rate)) return false;
  int actual = LibraryGetDevice();
  if (actual >= 0 && actual < 32) GOpenDevices.fetch_or(1u << actual);
  return true;
}

void FreeAudioDevices() {
  LibraryFree();
  GOpenDevices = 0;
}

TAudioPlayer::TAudioPlayer() : FHttpsOptions(platform::DefaultHttpsOptions()) {}

TAudioPlayer::~TAudioPlayer() {
  if (FStream) CloseFile();
}

bool TAudioPlayer::OpenURL(const std::string& url, TAudioFormat format) {
  CloseFile();
  FOpenedType = TStreamOpenType::StreamURL;
  TSampleFormat sampleFormat = SampleFormatOf(format);
  FStream = TAudioStream::CreateFromUrl(url, sampleFormat, FHttpsOptions, FOpenError);
  return IsFileOpen();
}

bool TAudioPlayer::OpenFile(const std::string& fileName, TAudioFormat format) {
  CloseFile();
  FOpenedType = TStreamOpenType::StreamFile;
  if (!FileExists(fileName)) {
    FOpenError = "The file \"" + fileName + "\" does not exist.";
    return false;
  }
  TSampleFormat sampleFormat = SampleFormatOf(format);
  FStream = TAudioStream::CreateFromFile(fileName, sampleFormat, FOpenError);
  return IsFileOpen();
}

void TAudioPlayer::CloseFile() {
  FStream.reset();
  FOpenedType = TStreamOpenType::StreamClosed;
  FOpenError.clear();
}

bool TAudioPlayer::ReopenFile() {
  if (!IsFileOpen()) return false;
  std::string name = FStream->Info().FileName;
  if (FOpenedType == TStreamOpenType::StreamURL) return OpenURL(name, TAudioFormat::PCM32BitFloat);
  return OpenFile(name, TAudioFormat::PCM32BitFloat);
}

void TAudioPlayer::Play() {
  if (FStream) FStream->Play(false);
}

void TAudioPlayer::Pause() {
  if (FStream) FStream->Pause();
}

void TAudioPlayer::Stop() {
  if (!FStream) return;
  // Halted first, then back to the start, so that the first moment of the
  // stream does not sound between the two. The seek stays within what the
  // stream holds: a network stream seeks in the bytes it downloaded instead
  // of fetching and decoding them again.
  FStream->Stop();
  SetPosition(0);
}

TPlayStatus TAudioPlayer::PlayStatus() {
  if (!FStream) return TPlayStatus::Stopped;
  return static_cast<TPlayStatus>(static_cast<int>(FStream->Activity()));
}

void TAudioPlayer::SetPlayStatus(TPlayStatus status) {
  if (!FStream) return;
  switch (status) {
    case TPlayStatus::Stopped:
      Stop();
      return;
    case TPlayStatus::Playing:
      Play();
      return;
    case TPlayStatus::Paused:
      Pause();
      return;
    case TPlayStatus::Stalled:
      break;
  }
  throw EAudioError("Unknown or unsupported status.");
}

bool TAudioPlayer::IsFileOpen() { return FStream != nullptr && FStream->IsOpen(); }

int64_t TAudioPlayer::Duration() { return FStream ? Milliseconds(FStream->Length()) : 0; }

int64_t TAudioPlayer::Position() { return FStream ? Milliseconds(FStream->Position()) : 0; }

void TAudioPlayer::SetPosition(int64_t milliseconds) {
  if (FStream) FStream->SetPosition(static_cast<double>(milliseconds) / 1000.0);
}

double TAudioPlayer::DurationSeconds() { return static_cast<double>(Duration()) / 1000.0; }

double TAudioPlayer::PositionSeconds() { return static_cast<double>(Position()) / 1000.0; }

void TAudioPlayer::SetPositionSeconds(double seconds) {
  if (!std::isfinite(seconds)) return;
  SetPosition(static_cast<int64_t>(seconds * 1000.0));
}

float TAudioPlayer::Volume() { return FStream ? FStream->Volume() : 0.0f; }

void TAudioPlayer::SetVolume(float volume) {
  if (FStream) FStream->SetVolume(volume);
}

float TAudioPlayer::Speed() { return FStream ? FStream->Speed() : 0.0f; }

void TAudioPlayer::SetSpeed(float speed) {
  if (FStream) FStream->SetSpeed(speed);
}

bool TAudioPlayer::Loop() { return FStream ? FStream->Loop() : false; }

void TAudioPlayer::SetLoop(bool loop) {
  // Only when it differs, as a flag change of the stream.
  if (FStream && FStream->Loop() != loop) FStream->SetLoop(loop);
}

int TAudioPlayer::OutputDevice() { return FStream ? FStream->Device() : -1; }

void TAudioPlayer::SetOutputDevice(int device) {
  if (FStream) FStream->SetDevice(device);
}

std::vector<std::string> TAudioPlayer::GetOutputDevices() { return LibraryDeviceNames(); }

TChannelInfo TAudioPlayer::ChannelInfo() { return FStream ? FStream->Info() : TChannelInfo{}; }

std::string TAudioPlayer::LastError() {
  if (FStream) {
    std::string error = FStream->ErrorText();
    if (!error.empty()) return error;
  }
  return FOpenError;
}

}  // namespace audio
