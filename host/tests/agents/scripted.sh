#!/bin/sh
# A stand-in agent driven by its input, one action per line:
#   warn <text>  prints <text> on standard error
#   long <n>     prints one line of <n> "x" (n a power of two)
#   bad          prints a line that is not UTF-8, then a good one
#   blank        prints an empty line, then a line "fim"
#   tail         prints a last line without a line feed and exits
#   quit         exits
#   stall        stops reading its input for good (keeps running)
#   nap          stops reading for a second, then reads on
#   spawn        starts a grandchild that holds the output pipes; prints "child <its pid>"
#   detach       the same in a session of its own; prints "detached <its pid>"
#   anything else is echoed back as "got [<line>]"
# Its first line is "pid <its process id>". When its input ends it keeps running, so
# only a kill ends it then. Shell built-ins only, so no grandchild holds the pipes
# unless asked to with "spawn" or "detach".
printf 'pid %s\n' "$$"
while IFS= read -r line; do
  case $line in
    'warn '*) printf '%s\n' "${line#warn }" >&2 ;;
    'long '*)
      text=x
      while [ "${#text}" -lt "${line#long }" ]; do text=$text$text; done
      printf '%s\n' "$text" ;;
    bad) printf 'antes \377\376 fim\r\n'; printf 'depois\n' ;;
    blank) printf '\nfim\n' ;;
    tail) printf 'sem fim de linha'; exit 0 ;;
    quit) exit 0 ;;
    stall) exec sleep 1000 ;;
    nap) sleep 1 ;;
    spawn) sleep 1000 & printf 'child %s\n' "$!" ;;
    detach) setsid sleep 1000 & printf 'detached %s\n' "$!" ;;
    *) printf 'got [%s]\n' "$line" ;;
  esac
done
exec sleep 1000
