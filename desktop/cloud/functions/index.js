// Emulator versions of the two callables the planner uses.
const { onCall, HttpsError } = require('firebase-functions/v2/https');
const admin = require('firebase-admin');

admin.initializeApp();

// Production serves us-central1, the development and emulator builds call asia-northeast3.
const options = { region: ['us-central1', 'asia-northeast3'] };

// A custom sign-in token for the caller, handed to the desktop planner through the loopback callback.
exports.desktopSignInToken = onCall(options, async (request) => {
  if (!request.auth) throw new HttpsError('unauthenticated', 'sign in first');
  const token = await admin.auth().createCustomToken(request.auth.uid);
  return { token };
});

// Push delivery to the account's other devices has no emulator; the call is checked and answered.
exports.notifyPeers = onCall(options, async (request) => {
  if (!request.auth) throw new HttpsError('unauthenticated', 'sign in first');
  const installationId = request.data && request.data.installationId;
  if (typeof installationId !== 'string' || installationId.length === 0 || installationId.length > 128) {
    throw new HttpsError('invalid-argument', 'installationId must be a non-empty text');
  }
  return { ok: true };
});
