// The player of the catalogue's audio previews: one stream at a time, opened
// from an https address or a local file, played, paused, stopped, closed.
//
//   audio::InitAudioDevice(-1, 48000);      // once, at program start
//   audio::TAudioPlayer player;
//   player.OpenURL(previewUrl, audio::TAudioFormat::PCM32BitFloat);
//   player.Play();                           // sounds while it downloads
//   ... player.PlayStatus() leaves Playing by itself at the end or on a failure
//   player.Stop();
//   player.CloseFile();
//   audio::FreeAudioDevices();              // at exit
//
// Everything here is called on the user-interface thread and returns at
// once: a network stream downloads and plays on threads of its own, and a
// failure that happens there shows up as the status Stopped with the reason
// in LastError. A network stream is made only from an https address and
// fetched by platform's HTTPS client (the program's certificate checks,
// timeouts and size cap); what arrived is kept, so seeking back (Stop, then
// Play) never fetches it again.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_library.h"
#include "platform/https_client.h"

namespace audio {

// Contract violations of the player and the device functions, with their
// fixed messages.
class EAudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TPlayStatus { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };
enum class TStreamOpenType { StreamClosed, StreamFile, StreamURL };
// The sample format a stream is decoded to. PCM24Bit and PCM32Bit have no
// such format and raise "Unsupported stream format." when a stream is opened
// with them.
enum class TAudioFormat { None, PCM8BIT, PCM16Bit, PCM24Bit, PCM32Bit, PCM32BitFloat };

// Opens an output device for the players (-1: the system's default, which is
// device 0). True when this call opened it; false when it was open already
// (without asking the audio library again) or could not be opened. A device
// number below -1 raises "Invalid device index".
bool InitAudioDevice(int device, int rate);
// Closes the audio library's devices and forgets which were open. Players
// that still hold a stream fall silent for good.
void FreeAudioDevices();

class TAudioPlayer {
 public:
  TAudioPlayer();
  // Closes the stream: any sound stops at once.
  ~TAudioPlayer();
  TAudioPlayer(const TAudioPlayer&) = delete;
  TAudioPlayer& operator=(const TAudioPlayer&) = delete;

  // Both close the current stream first. OpenURL takes https addresses only
  // (anything else is refused with a reason in LastError) and returns at
  // once: true means the stream was made and is downloading; a server that
  // fails or sends something that is not audio makes the status Stopped
  // later. OpenFile returns false without asking the audio library when the
  // file does not exist, and also when the file is not audio.
  bool OpenURL(const std::string& url, TAudioFormat format = TAudioFormat::None);
  bool OpenFile(const std::string& fileName, TAudioFormat format = TAudioFormat::None);
  // Frees the stream (its download is cancelled and its threads joined).
  void CloseFile();
  // Opens the same file or address again, decoded to 32-bit float; false
  // when no stream is open.
  bool ReopenFile();

  // Without a stream these do nothing.
  void Play();
  void Pause();
  // Back to the start, then stopped: the next Play starts from the
  // beginning. A network stream plays again from what was downloaded.
  void Stop();

  // Stopped without a stream, and once the stream ended or failed.
  TPlayStatus PlayStatus();
  // Stopped, Playing and Paused as Stop, Play and Pause; Stalled raises
  // "Unknown or unsupported status.". Without a stream nothing happens.
  void SetPlayStatus(TPlayStatus status);

  bool Active() const { return FStream != nullptr; }
  TStreamOpenType OpenedType() const { return FOpenedType; }
  // False without a stream and for a stream that could not be opened.
  bool IsFileOpen();
  // The stream, or nullptr.
  TAudioStream* Stream() const { return FStream.get(); }

  // Milliseconds, rounded; 0 without a stream or while the length is unknown.
  int64_t Duration();
  int64_t Position();
  void SetPosition(int64_t milliseconds);
  double DurationSeconds();
  double PositionSeconds();
  // Seconds x 1000, truncated to whole milliseconds.
  void SetPositionSeconds(double seconds);

  // 0 to 1; 0 without a stream.
  float Volume();
  void SetVolume(float volume);
  // 1 is the recorded speed; 0 without a stream.
  float Speed();
  void SetSpeed(float speed);
  bool Loop();
  void SetLoop(bool loop);
  // The device the stream plays on; -1 without a stream. Only a device that
  // InitAudioDevice opened can be chosen.
  int OutputDevice();
  void SetOutputDevice(int device);
  // The names of the output devices, device 0 first.
  static std::vector<std::string> GetOutputDevices();
  // Sample rate, channels and the file or address of the stream.
  TChannelInfo ChannelInfo();

  // Why the last open failed or the stream stopped early; empty otherwise.
  std::string LastError();

  // The options of the preview downloads (the program's defaults unless
  // changed: a test points them at its own certificate authority).
  const platform::THttpsOptions& HttpsOptions() const { return FHttpsOptions; }
  void SetHttpsOptions(const platform::THttpsOptions& options) { FHttpsOptions = options; }

 private:
  std::unique_ptr<TAudioStream> FStream;
  TStreamOpenType FOpenedType = TStreamOpenType::StreamClosed;
  std::string FOpenError;
  platform::THttpsOptions FHttpsOptions;
};

}  // namespace audio
