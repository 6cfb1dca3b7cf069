// The public records that the pure modules hand to each other and to the views.
// Types only: the checker reads them, the pages load an empty module.

// ---- Sides and rules -------------------------------------------------------------------------

/** @typedef {'left' | 'right'} Side */
/** @typedef {Side | 'nulo'} PixSide */
/** @typedef {'batch' | 'individual'} ComboMode */

/**
 * One gift rule: which gift scores for which machine, and how its vote looks and sounds.
 * @typedef {object} GiftRule
 * @property {string} id
 * @property {string | null} giftId catalogue id as digits, or null to match by name
 * @property {readonly string[]} names folded names (see normalizeGiftName)
 * @property {Side} voxa
 * @property {number} pointsPerUnit
 * @property {boolean} enabled
 * @property {ComboMode} comboMode
 * @property {string} animation one of ANIMATION_MODES
 * @property {string} effect one of CONFIRM_EFFECTS
 * @property {string} sound 'default', 'silent' or an imported file name
 * @property {number} soundVolume 0 to 1
 */

/**
 * @typedef {object} IssueRecord
 * @property {string} field dotted path of the repaired field
 * @property {string} message Portuguese text: the expectation, then "; recebido " and the value
 */

// ---- Round engine ----------------------------------------------------------------------------

/** @typedef {'idle' | 'running' | 'finished'} RoundStatus */
/** @typedef {'test' | 'live'} RoundMode */
/** @typedef {'idle' | 'digit' | 'confirma' | 'fim'} VoxaPhase */

/**
 * A gift as the engine takes it, from the live agent (through the adapter) or a test button.
 * @typedef {object} GiftEvent
 * @property {string | number} id event id; a repeated id credits only the growth of `units`
 * @property {string | number | null} [giftId]
 * @property {string} [name]
 * @property {number} units cumulative units of the event so far
 * @property {string} [viewer]
 * @property {boolean} [test]
 * @property {string} [sessionId]
 * @property {string} [roomId]
 * @property {number | null} [timestamp]
 */

/**
 * A paid vote of the browser edition.
 * @typedef {object} PaidVoteEvent
 * @property {string | number} id
 * @property {number} votes
 * @property {PixSide} voxa
 * @property {string} [viewer]
 * @property {number | null} [streamId] id of the stream event that carried it, when known
 */

/**
 * One payment inside a paid vote item; `covered` once a restored score holds it.
 * @typedef {object} PaidPart
 * @property {number | null} streamId
 * @property {number} votes
 * @property {boolean} covered
 */

/**
 * The animated unit of work of a machine: typed, confirmed and credited once.
 * @typedef {object} VoteItem
 * @property {string} eventId
 * @property {string | number | null} giftId
 * @property {string} viewer
 * @property {string} giftName
 * @property {boolean} test
 * @property {boolean} [paid]
 * @property {string} animation
 * @property {string} effect
 * @property {number} speedFactor
 * @property {string} [sound]
 * @property {number} [soundVolume]
 * @property {number} units
 * @property {number} points
 * @property {boolean} grouped
 * @property {number} merged votes folded into this one
 * @property {boolean} [credited]
 * @property {PaidPart[]} [paidParts] the payments a paid vote stands for
 * @property {number} [covered] points a restored score already holds; confirming adds only the rest
 */

/**
 * @typedef {object} Voxa
 * @property {Side} id
 * @property {string} label
 * @property {string} sequence vote number typed digit by digit
 * @property {string} hue
 * @property {string} [color]
 * @property {string} [imagePath]
 * @property {number} points
 * @property {number} gifts
 * @property {VoteItem[]} queue
 * @property {VoxaPhase} phase
 * @property {VoteItem | null} current
 * @property {number} digitIndex
 * @property {number} phaseEndsAt
 * @property {string} lcd
 * @property {string} banner
 */

/**
 * @typedef {object} Round
 * @property {number} durationMs
 * @property {number} [nextDurationMs] length the next round takes
 * @property {() => number} clock
 * @property {readonly GiftRule[]} rules
 * @property {RoundStatus} status
 * @property {number} startedAt
 * @property {number} number rounds started on this record, the current one included
 * @property {RoundEnding | ''} ending how the current round ended; empty while it runs
 * @property {number} endedAt when the current round ended; 0 while it runs
 * @property {RoundOutcome | null} previous the round the last start replaced or followed
 * @property {RoundMode} mode
 * @property {string} sessionId
 * @property {string} roomId
 * @property {import('./round.mjs').SeenGifts} seen
 * @property {number} nuloVotes
 * @property {number} [coveredThrough] stream id up to which the restored score holds every paid vote
 * @property {Voxa} left
 * @property {Voxa} right
 * @property {(waiting: number) => number} pace presentation pace for a machine with that many votes waiting
 */

/**
 * `time`: the clock ran out; `operator`: ended by hand; `replaced`: a new round started while it ran;
 * `yielded`: a test round closed for the live; `closed`: ended some other way.
 * @typedef {'time' | 'operator' | 'replaced' | 'yielded' | 'account' | 'closed'} RoundEnding
 */

/**
 * @typedef {object} RoundOutcome
 * @property {number} number
 * @property {RoundMode} mode
 * @property {string} sessionId
 * @property {number} startedAt
 * @property {number} endedAt
 * @property {RoundEnding} ending
 * @property {{ points: number, sequence: string }} left
 * @property {{ points: number, sequence: string }} right
 */

/**
 * @typedef {{ accepted: true, voxa: PixSide, points: number, votes: number, grouped: boolean }
 *   | { accepted: false, reason: string }} IngestionResult
 */

/**
 * @typedef {object} VoxaSnapshot
 * @property {Side} id
 * @property {string} label
 * @property {string} sequence
 * @property {string} hue
 * @property {string | undefined} color
 * @property {string | undefined} imagePath
 * @property {number} points
 * @property {number} gifts
 * @property {string} lcd
 * @property {string} banner
 * @property {VoxaPhase} phase
 * @property {number} queueLength
 * @property {VoteItem | null} current
 * @property {number} share 0 to 1 of both machines' points
 * @property {boolean} ahead
 */

/**
 * The read-only record every view paints.
 * @typedef {object} RoundSnapshot
 * @property {RoundStatus} status
 * @property {number} remainingMs
 * @property {string} clock "mm:ss"
 * @property {Side | 'tie' | null} winner
 * @property {Side | 'tie' | null} ahead
 * @property {number} total
 * @property {number} diff
 * @property {number} nulo
 * @property {VoxaSnapshot} left
 * @property {VoxaSnapshot} right
 */

/**
 * @typedef {object} RoundCycleStatus
 * @property {RoundMode} mode
 * @property {string} liveState
 * @property {RoundStatus} status
 * @property {number} exposureEndsAt
 * @property {string} waiting Portuguese reason a round is not starting, or ""
 */

// ---- Configuration ---------------------------------------------------------------------------

/**
 * @typedef {object} UrnIdentity
 * @property {string} label
 * @property {string} color "#rrggbb"
 * @property {string} sequence
 * @property {string} imagePath imported file name, or ""
 */

/**
 * @typedef {object} CatalogGift
 * @property {string} giftId
 * @property {string} name
 * @property {string | null} imageUrl
 * @property {number | null} diamonds
 */

/**
 * @typedef {object} ConfigDocument
 * @property {number} version
 * @property {string} account handle without "@", or ""
 * @property {{ durationMs: number, autoStart: boolean, autoRestart: boolean, winnerExposureMs: number }} round
 * @property {{ left: UrnIdentity, right: UrnIdentity }} urns
 * @property {GiftRule[]} rules
 * @property {{ collectedAt: number | null, gifts: CatalogGift[] }} catalog
 * @property {{ muted: boolean, volume: number, sounds: string[] }} audio
 * @property {{ channel: string }} updates
 * @property {{ cleanCapture: boolean, scale: number }} stage "captura limpa" and "tamanho do palco"
 */

/**
 * Where one window keeps its configuration text: the host's file or the browser's storage.
 * @typedef {object} ConfigStoragePort
 * @property {() => Promise<string | null | undefined>} read
 * @property {(text: string) => Promise<unknown>} write
 * @property {(onText: (text: string | null | undefined) => void) => (() => void) | void} [watch]
 * @property {() => Promise<unknown>} [clear]
 * @property {() => string} [describe]
 */

// ---- Live connection -------------------------------------------------------------------------

/** @typedef {'disconnected' | 'validating' | 'waiting-live' | 'connecting' | 'connected' | 'error'} LiveState */
/** The agent's states, and "reconnecting" while the agent itself is being started again. @typedef {LiveState | 'reconnecting'} LiveStatusState */

/**
 * @typedef {{ type: 'connect', account: string }
 *   | { type: 'disconnect' | 'ping' | 'catalog' }} AgentCommand
 */

/**
 * @typedef {object} AgentStateEvent
 * @property {'state'} type
 * @property {LiveState} state
 * @property {string} account
 * @property {string} message
 * @property {number} attempt
 * @property {number} retryInMs
 * @property {string} sessionId
 * @property {string} roomId
 */

/**
 * @typedef {object} AgentErrorEvent
 * @property {'error'} type
 * @property {string} code
 * @property {string} message
 * @property {string} [action]
 */

/**
 * Gift, catalogue and log lines pass on as the agent wrote them.
 * @typedef {{ type: 'gift' | 'catalog' | 'log', [member: string]: any }} AgentDataEvent
 */

/** @typedef {AgentStateEvent | AgentErrorEvent | AgentDataEvent} AgentEvent */

/**
 * @typedef {object} LiveStatus
 * @property {LiveStatusState} state
 * @property {string} account
 * @property {string} message
 * @property {string} action
 * @property {number} attempt
 * @property {number} retryInMs
 * @property {string} sessionId
 * @property {string} roomId
 * @property {string} [code]
 */

/**
 * How the live session reaches the agent process.
 * @typedef {object} LiveTransport
 * @property {() => Promise<unknown>} start
 * @property {(onLine: (line: string) => void) => Promise<(() => unknown) | void> | (() => unknown) | void} onEvent
 * @property {(line: string) => Promise<unknown>} send
 * @property {() => Promise<unknown>} stop
 * @property {(onExit: (exit: AgentExit) => void) => Promise<(() => unknown) | void> | (() => unknown) | void} [onExit]
 */

/**
 * How the agent process ended by itself, as the host reports it.
 * @typedef {object} AgentExit
 * @property {number | null} [code]
 * @property {number | null} [signal]
 * @property {string} [signalName]
 */

/** @typedef {'info' | 'warn' | 'error'} LogLevel */
/** @typedef {'session' | 'connection' | 'round' | 'gift' | 'error' | 'export'} LogKind */

/**
 * One entry of the live log, as cleaned by the log; the optional members are the LOG_FIELDS.
 * @typedef {object} LogEntry
 * @property {number} seq
 * @property {number} at
 * @property {LogKind} kind
 * @property {LogLevel} level
 * @property {boolean} test
 * @property {string} sessionId
 * @property {number | null} roundStartedAt
 * @property {string} message
 * @property {string | number} [status]
 * @property {string | number} [reason]
 * @property {string | number} [points]
 * @property {string | number} [units]
 * @property {string | number} [viewer]
 * @property {string | number} [giftId]
 * @property {string | number} [eventId]
 * @property {string | number} [voxa]
 * @property {string | number} [roomId]
 */

/**
 * @typedef {object} LiveLog
 * @property {(raw: object) => LogEntry} push
 * @property {() => LogEntry[]} entries
 * @property {() => number} size
 * @property {() => void} clear
 * @property {(round?: { test?: boolean, roundStartedAt?: number | null }) => { points: number, units: number, gifts: number }} roundTotals
 */

/** @typedef {(name: string, payload: unknown) => unknown} EmitEvent */

// ---- Host bridge -----------------------------------------------------------------------------

/**
 * The page's adapter over the bridge the desktop host injects; absent in an ordinary browser.
 * @typedef {object} HostIpc
 * @property {(command: string, args?: object) => Promise<any>} invoke
 * @property {(event: string, payload?: unknown) => Promise<unknown>} emit
 * @property {(event: string, callback: (event: { payload?: any }) => void) => Promise<() => void>} listen
 * @property {(path: string) => string} convertFileSrc
 * @property {() => Promise<string | null>} version
 */
/** @typedef {(name: string, handler: (event: { payload?: any }) => void) => unknown} ListenEvent */

export {};
