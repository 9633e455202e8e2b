# Starts a simulated board for a demonstration run, in a world of its own.
#
#   source scripts/start-sim.sh BUILD_DIR
#
# Starts BUILD_DIR's board-sim on a pseudo-terminal, makes a temporary folder with a
# settings store of its own (XDG_CONFIG_HOME points there, never at the user's), and
# stores board 1's settings there: the named-port mode with the simulator's terminal,
# four currencies of four positions. Afterwards:
#
#   PELUNAR_SIM_DIR   the temporary folder: config/, sim.log (frames in hex), sim.out
#                     (what the board shows)
#   PELUNAR_SIM_PORT  the simulator's terminal
#   XDG_CONFIG_HOME   exported, so pelunarctl and the window both use that store
#
# pelunar_sim_stop ends the simulator and removes the folder; it also runs when the
# calling shell exits.

pelunar_sim_start() {
    local build="$1"
    local sim="$build/tools/board-sim/board-sim"
    local ctl="$build/tools/pelunarctl/pelunarctl"
    PELUNAR_SIM_DIR="$(mktemp -d "${TMPDIR:-/tmp}/pelunar-sim.XXXXXX")"
    export XDG_CONFIG_HOME="$PELUNAR_SIM_DIR/config"
    "$sim" --positions 4 --log "$PELUNAR_SIM_DIR/sim.log" >"$PELUNAR_SIM_DIR/sim.out" 2>&1 &
    PELUNAR_SIM_PID=$!
    trap pelunar_sim_stop EXIT

    # The first line the simulator prints is its terminal's path.
    local waited=0
    until [ -s "$PELUNAR_SIM_DIR/sim.out" ] && PELUNAR_SIM_PORT="$(head -n 1 "$PELUNAR_SIM_DIR/sim.out")" \
          && [ -n "$PELUNAR_SIM_PORT" ]; do
        sleep 0.05
        waited=$((waited + 1))
        if [ "$waited" -gt 100 ] || ! kill -0 "$PELUNAR_SIM_PID" 2>/dev/null; then
            echo "board-sim did not start" >&2
            return 1
        fi
    done
    export PELUNAR_SIM_DIR PELUNAR_SIM_PORT
    "$ctl" settings --board 1 --mode port --port "$PELUNAR_SIM_PORT" --currencies 4 --positions 4 2>/dev/null
}

pelunar_sim_stop() {
    if [ -n "${PELUNAR_SIM_PID:-}" ]; then
        kill -TERM "$PELUNAR_SIM_PID" 2>/dev/null || true
        wait "$PELUNAR_SIM_PID" 2>/dev/null || true
        PELUNAR_SIM_PID=
    fi
    if [ -n "${PELUNAR_SIM_DIR:-}" ]; then
        rm -rf "$PELUNAR_SIM_DIR"
        PELUNAR_SIM_DIR=
    fi
}

pelunar_sim_start "${1:?usage: source scripts/start-sim.sh BUILD_DIR}"
