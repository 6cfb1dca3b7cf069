#pragma once
// What a vote costs: one vote per whole real, never below the gateway's smallest Pix charge.
// The web pages read the same numbers from web/js/credits.mjs; a unit test keeps the two equal.

namespace voxa_plena::server {

inline constexpr long long kCentsPerVote = 100;
inline constexpr long long kMinReais = 5;
inline constexpr long long kMinVoteCents = kMinReais * kCentsPerVote;

constexpr long long cents_for_reais(long long reais) { return reais * kCentsPerVote; }
constexpr long long votes_for_cents(long long cents) { return cents / kCentsPerVote; }

}  // namespace voxa_plena::server
