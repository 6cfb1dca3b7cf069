// Which session request the admin's main button sends, and when the poll may rewrite the duration.

export function sessionStartAction(round, remainingMs) {
  // A clock at 00:00 is not a session on air: the button goes back to starting one.
  const live = Boolean(round) && Number(remainingMs) > 0;
  return live ? { live, label: 'Aplicar duração', path: '/admin/round/duration' } : { live, label: 'Começar sessão', path: '/admin/round' };
}

// The once-a-second poll must not wipe out a duration the operator has just chosen.
export function shouldSyncDurationInput(round, draft, inputFocused) {
  return Boolean(round) && (draft === null || draft === undefined || draft === '') && !inputFocused;
}
