// The audio library under the player: the few things the player needs from
// a playback engine (open the output device once, make a stream from a file
// or an https address, play, pause, stop, ask how far it got and how long it
// is, set its volume, free it), implemented on libmpv.
//
// What libmpv is allowed to do is deliberately small. It decodes and plays;
// it opens nothing by itself. Every stream reaches it through a protocol of
// ours that reads bytes we hand it: a local file we opened, or a download by
// platform's HTTPS client (certificate checks, https-only redirects,
// timeouts, size cap, cancel) running on a worker thread of the stream, so
// playback starts while the download goes on. libmpv loads no configuration,
// scripts or helper programs, follows no references inside a file
// (playlists, EDL, cue sheets, HLS), and a load hook refuses anything but the
// stream we gave it.
//
// The output: libmpv picks the desktop's sound server or device (PipeWire,
// PulseAudio, ALSA, ...) unless $VELLORO_AUDIO_OUTPUT names a libmpv audio
// output; tests set it to "null", which plays in real time without a sound
// card.
//
// Device numbers: 0 is libmpv's automatic choice (the desktop's default
// output), 1, 2, ... the further entries of libmpv's device list; -1 asks for
// the default and means device 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/https_client.h"

namespace audio {

// The sample format the decoder hands to the output.
enum class TSampleFormat { Default, UInt8, Float32 };

// What a stream is doing, numbered as the player reports it.
enum class TChannelActivity { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

struct TChannelInfo {
  int Frequency = 0;  // samples per second of the decoded audio; 0 while unknown
  int Channels = 0;   // 0 while unknown
  std::string FileName;  // the file or address the stream was made from
};

// Opens an output device for the streams made after it (the last device
// opened is the one they use). False when the device does not exist, is
// already open, or libmpv cannot be started; rate is the output's sample rate.
bool LibraryInit(int device, int rate);
// The device the streams use, -1 before LibraryInit.
int LibraryGetDevice();
// Closes the devices. Streams still alive stop for good: they report Stopped
// and play no more.
void LibraryFree();
// The names of devices 0, 1, 2, ... (libmpv's descriptions).
std::vector<std::string> LibraryDeviceNames();
// How many times LibraryInit has been called in this process: the player's
// device bookkeeping promises to call it once per device.
uint32_t LibraryInitCalls();

class TAudioStream {
 public:
  // nullptr on failure, with the reason in `error`. A file stream is decoded
  // far enough to know that it is audio before this returns; a URL stream
  // returns at once and reports a failure later (ErrorText, status Stopped),
  // so that a slow server never holds up the caller's thread.
  static std::unique_ptr<TAudioStream> CreateFromFile(const std::string& fileName, TSampleFormat format,
                                                      std::string& error);
  static std::unique_ptr<TAudioStream> CreateFromUrl(const std::string& url, TSampleFormat format,
                                                     const platform::THttpsOptions& options, std::string& error);

  // Frees the stream: cancels its download, waits for its threads, and shuts
  // its libmpv instance down; the sound stops at once.
  ~TAudioStream();
  TAudioStream(const TAudioStream&) = delete;
  TAudioStream& operator=(const TAudioStream&) = delete;

  // restart: from the beginning; a stream that played to its end also starts
  // again from the beginning.
  bool Play(bool restart);
  bool Pause();
  // Halts where it is; Play goes on from there.
  bool Stop();
  TChannelActivity Activity();

  // Seconds; a negative length while it is not known.
  double Length();
  double Position();
  bool SetPosition(double seconds);

  // 0 (silent) to 1 (as decoded).
  float Volume();
  bool SetVolume(float volume);
  // 1 is the normal speed; the pitch moves with it, as on a tape.
  float Speed();
  bool SetSpeed(float speed);
  bool Loop();
  bool SetLoop(bool loop);
  int Device();
  bool SetDevice(int device);
  TChannelInfo Info();

  // False once the stream could not be opened or decoded at all (a broken
  // download that already played a part stays open until it is freed).
  bool IsOpen();
  // Why the stream failed or ended early; empty while all is well.
  std::string ErrorText();

  class TImpl;

 private:
  explicit TAudioStream(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace audio
