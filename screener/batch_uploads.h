// The upload at hand as the batch takes it for its chain and gives it back
// (upload_pin.h), with the console lines and hold reasons that go with it.
#ifndef VORKELT_SCREENER_BATCH_UPLOADS_H
#define VORKELT_SCREENER_BATCH_UPLOADS_H

#include "screener/batch_state.h"

// Pins batch.archive_name; false, with a console line saying why, when it
// is not taken (a DOS device name, not a plain file, being written...).
bool take_upload(const batch_state& batch);

// True, with a console line and the hold's reason, when someone else
// changed the upload since it was taken.
bool note_change(const batch_state& batch);

// Ends the chain's pin: a held upload goes back under its name, or under a
// free one (batch.put_back_name), said on the console and in held_reason.
// Sets batch.put_back.
void put_back_upload(batch_state& batch);

// A held upload is passed over by later runs while it stays as it is now,
// unless it was held for a cause that may be gone next time (the
// interpreter missing, a writer, the scanner's own failure).
void remember_held_upload(const batch_state& batch);

#endif
