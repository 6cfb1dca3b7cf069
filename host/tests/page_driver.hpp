#pragma once
// Lets a real-binary test run script in the real pages of the test host, line by line on
// standard input:
//   EVAL <id> <window label> <async function body as a JSON string>
// answered on standard output by
//   RESULT <id> {"ok":true,"value":<the body's JSON result>}  or  {"ok":false,"error":"..."}
// A body may await; what it returns must be JSON-serialisable. End of input ends the driver.
namespace voxa_plena::test_driver {

// Starts reading standard input on the default main context; call once, before the loop runs.
void start_page_driver();

}  // namespace voxa_plena::test_driver
