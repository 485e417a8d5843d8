#pragma once
// Turns each job's working state into the result the engine receives: one
// mailbox status per address. A refusal is only reported when it can be
// trusted; every doubt becomes Inconclusive, which keeps the address.
#include <vector>

#include "core/smtp/job_state.h"

namespace twk_core::smtp {

// The job's result; its host list and answers are released.
DomainProbeResult finish_job(JobState&& state);

std::vector<MailboxStatus> map_address_statuses(const std::vector<AddressAnswer>& answers,
                                                MailboxStatus default_status,
                                                std::uint8_t catch_all, bool session_error,
                                                bool any_accepted);

// finish_job of every state, in job order.
std::vector<DomainProbeResult> collect_job_results(std::vector<JobState> states);

}  // namespace twk_core::smtp
