// The built-in editors, in lookup order. The full order is WMA, MP3, FLAC,
// WAVE, Vorbis/Opus; each editor is added here at its place as it arrives.
// The order matters only where two records share an extension: the first
// one wins.
#include "editing/flac_editor.h"
#include "editing/generic_encoding_editor.h"
#include "editing/mp3_editor.h"
#include "editing/vorbis_editor.h"
#include "editing/wave_editor.h"
#include "editing/wma_editor.h"

namespace {

std::vector<TGenericEncodingEditorClassSet> FillBuiltIn() {
  std::vector<TGenericEncodingEditorClassSet> list;
  list.push_back({&MakeEditor<TWMAEditor>, {u"wma"}});
  list.push_back({&MakeEditor<TMP3Editor>, {u"mp3"}});
  list.push_back({&MakeEditor<TFLACEditor>, {u"flac"}});
  list.push_back({&MakeEditor<TWAVEEditor>, {u"wav"}});
  // ".oga" is Ogg audio of any codec; the editor looks at the content.
  list.push_back({&MakeEditor<TVorbisEditor>, {u"ogg", u"oga", u"opus"}});
  return list;
}

}  // namespace

std::vector<TGenericEncodingEditorClassSet>& RegisteredEditors() {
  static std::vector<TGenericEncodingEditorClassSet> editors = FillBuiltIn();
  return editors;
}
