// Result codes shared by the recorder and the recording client library,
// with their texts. 0 is success; every failure is negative. -10 is the
// code the server knows: the audio file could not be created.

#ifndef PQTAL_COMPONENTS_RECORDER_RESULT_CODES_H_
#define PQTAL_COMPONENTS_RECORDER_RESULT_CODES_H_

namespace pqtal::recorder {

enum ResultCode : int {
  kOk = 0,
  kUnknownCommand = -1,
  kUnreachable = -2,
  kTimedOut = -3,
  kBadArgument = -4,
  kUnknownRecording = -5,
  kBadAnswer = -6,
  kTooManyRecordings = -7,
  kWriteFailed = -8,
  kNotLoggedIn = -9,
  kFileNotCreated = -10,
  kOutsideAudioRoot = -11,
  kBusy = -12,
};

// The text of a code; a fixed text for codes not listed. The texts are
// static: callers never free them.
inline const char* ResultText(int code) {
  switch (code) {
    case kOk: return "no error";
    case kUnknownCommand: return "the recorder does not know this request";
    case kUnreachable: return "the recorder cannot be reached";
    case kTimedOut: return "the recorder did not answer in time";
    case kBadArgument: return "invalid extension or audio file name";
    case kUnknownRecording: return "no recording with this ID";
    case kBadAnswer: return "the recorder's answer could not be understood";
    case kTooManyRecordings: return "the recorder runs its maximum number of recordings";
    case kWriteFailed: return "the audio file could not be written completely";
    case kNotLoggedIn: return "not logged in to the recorder";
    case kFileNotCreated: return "the audio file could not be created";
    case kOutsideAudioRoot: return "the audio file is outside the recorder's audio directory";
    case kBusy: return "another request to the recorder is still running";
    default: return "unknown recording error";
  }
}

}  // namespace pqtal::recorder

#endif  // PQTAL_COMPONENTS_RECORDER_RESULT_CODES_H_
