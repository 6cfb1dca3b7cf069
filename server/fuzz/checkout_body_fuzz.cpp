// The vote and session bodies over any text, read as the router reads them: an accepted vote keeps
// every rule (sides, whole reais within the bounds, a trimmed printable name, a valid CPF) and,
// written back as JSON, reads as the same vote; an accepted session keeps its bounds too.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cpf.hpp"
#include "fuzz_check.hpp"
#include "requests.hpp"

namespace {

using nlohmann::json;
namespace server = voxa_plena::server;

void check_vote(const json& body) {
    auto vote = server::read_vote_request(body, server::kDefaultMaxReais);
    if (!vote) {
        FUZZ_CHECK(!vote.error().empty());
        return;
    }
    const auto& read = vote.value();
    FUZZ_CHECK(read.voxa == "left" || read.voxa == "right" || read.voxa == "nulo");
    FUZZ_CHECK(read.reais >= server::kMinReais && read.reais <= server::kDefaultMaxReais);
    FUZZ_CHECK(server::is_valid_cpf(read.voter_cpf));
    auto name = server::read_voter_name(json(read.voter_name));
    FUZZ_CHECK(name.ok() && name.value() == read.voter_name);

    json written{
        {"voxa", read.voxa}, {"reais", read.reais}, {"voterName", read.voter_name}, {"voterCpf", read.voter_cpf}};
    auto again = server::read_vote_request(json::parse(written.dump()), server::kDefaultMaxReais);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.value().voxa == read.voxa && again.value().reais == read.reais &&
               again.value().voter_name == read.voter_name && again.value().voter_cpf == read.voter_cpf);
}

void check_session(const json& body) {
    auto session = server::read_session_body(body);
    if (!session) {
        FUZZ_CHECK(!session.error().empty());
        return;
    }
    const auto& read = session.value();
    FUZZ_CHECK(read.duration_ms >= 60000 && read.duration_ms <= 3600000 && read.duration_ms % 60000 == 0);
    FUZZ_CHECK(!read.left_label.empty() && !read.right_label.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // An empty body stands for an empty object, as the router reads it.
    json body = text.empty() ? json::object() : json::parse(text, nullptr, false);
    if (body.is_discarded()) return 0;
    check_vote(body);
    check_session(body);
    return 0;
}
