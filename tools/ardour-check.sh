#!/usr/bin/env bash
# Loads the built VST3 plug-in (or the VST2 plug-in file) in Ardour (Debian's `ardour` package),
# with no display: the format's scanner must find it, then a Lua session on the dummy audio backend puts a sine generator and
# the plug-in on a track, lists the plug-in's parameters and reads the track's meter with the
# plug-in off, on, with its output level turned down and with another chain order; then it saves
# the session, reopens it and checks that the plug-in came back with the same settings and level.
# In two more sessions it checks that Ardour's view follows the strip's own changes: with Link on,
# Input gain set through Ardour moves its view of Output level (and the saved session) to the
# mirror; and with the plug-in switched off, a factory program picked and then a value set (and
# read back, as Ardour's GUI reads what it shows), the value is still in force (view, saved session
# and level) once the plug-in is on again.
# Then, each in a session of its own, it selects a factory program through Ardour's preset list (as
# a user picks one), once with the plug-in running and once with it switched off, saves and reopens
# the session and checks that the host saw the program's values at once and that every value and
# the level came back the same; with the plug-in running it also checks that picking the program
# in force again after an edit reloads it, and both select the program again after "Default".
# Two more sessions save a user preset through Ardour's preset list, change the values and load the
# preset back from that list, once with the plug-in running and once with it switched off (and then
# on again); every value Ardour shows, the level and the reopened session must be the preset's.
# The pending-* sessions do the same with values left pending before the load: set through Ardour
# (as automation, a control surface or a script sets them) and not yet read back, so that Ardour
# hands them to the plug-in inside the load. pending-input-* leave Input gain pending,
# pending-all-* every parameter at once, pending-each-* load the preset once for every other
# parameter with that one pending, and pending-program-* leave every value pending before the
# factory program is selected again. "-on" sets them and loads with the plug-in running, "-off"
# sets them with it running and switches it off for the load, "-off-first" switches it off
# before setting them; the plug-in is on again after the load (for a program: after the reopen).
# link-controller and link-process switch Link off and set Output level at once after it, ten
# rounds each: "controller" then reads every value before a block runs (Ardour hands them to the
# controller in the order read), "process" first lets a block mirror a new Input gain to Output
# level and reads that back (the strip's answer, an edit, comes ahead of the sets in the next
# block; every other round the host also sets Output level there). reset-off resets every
# parameter through Ardour with the plug-in switched off after a factory program and a set; and
# load-then-set loads a user preset, then a factory program, with the plug-in off and sets four
# values right after switching it on; link-load loads a factory program and a user preset, each
# with Link on, and sets Input gain right after the load, before a block runs (Output level must
# follow). Every round must end with Ardour's view, the level and the
# saved state (a user preset loaded into a second instance, then the reopened session) as set.
# Every wait for the processor or the sound counts the samples the engine processed, not time.
#
# usage: tools/ardour-check.sh [--no-install] [path/to/Tolvar Corvex.vst3 | path/to/Tolvar Corvex.so]
#   The default bundle is the one tools/setup.sh builds (CORVEX_BUILD_DIR, default build); a path
#   ending in .so is checked as a Linux VST2 plug-in. Ardour loads a copy of it made in a temporary
#   folder, so it may be checked right after it was built or copied.
#   Ardour is installed with apt-get when missing; --no-install exits with 77 instead.
#   CORVEX_ARDOUR_SESSIONS: the sessions to run (default: all twenty-three, check sync-link
#   sync-order program-on program-off preset-on preset-off pending-input-on pending-input-off
#   pending-input-off-first pending-each-on pending-each-off pending-all-on pending-all-off
#   pending-all-off-first pending-program-on pending-program-off pending-program-off-first
#   link-controller link-process reset-off load-then-set link-load);
#   CORVEX_ARDOUR_LIMIT: the seconds after which a session counts as hung (600). Each run keeps
#   its own home, configuration and sessions in a temporary folder, so several runs may go at once.
# Exit status: 0 when the plug-in loads, shows its 62 parameters, passes audio and comes back
# from a saved session, with settings made by parameter, with a factory program and with a user
# preset, also with values pending before a preset or program load, with Link switched off and a
# gain set at once, after a reset to defaults and with values set right after a load, also a
# linked gain right after a load with Link on.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
install=1
bundle=""

for arg in "$@"; do
    case "$arg" in
        --no-install) install=0 ;;
        -h|--help) sed -n '2,54p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) bundle="$arg" ;;
    esac
done

if [[ -z "$bundle" ]]; then
    bundle="$root/${CORVEX_BUILD_DIR:-build}/plugin/TolvarCorvex_artefacts/${CORVEX_BUILD_TYPE:-Release}/VST3/Tolvar Corvex.vst3"
fi

if [[ "$bundle" == *.so ]]; then
    format=VST2 plugin_type=LXVST scanner=/usr/lib/ardour7/ardour-vst-scanner
    info_tag=VST2Info
else
    format=VST3 plugin_type=VST3 scanner=/usr/lib/ardour7/ardour-vst3-scanner
    info_tag=VST3Info
fi

if [[ ! -e "$bundle" ]]; then
    echo "ardour-check: no $format plug-in at \"$bundle\" (build it with tools/setup.sh)" >&2
    exit 1
fi
bundle="$(cd "$(dirname "$bundle")" && pwd)/$(basename "$bundle")"

if ! command -v ardour7-lua > /dev/null || [[ ! -x "$scanner" ]]; then
    if ((install == 0)); then
        echo "ardour-check: Ardour 7 is not installed (package ardour)" >&2
        exit 77
    fi
    as_root=()
    if [[ $(id -u) -ne 0 ]]; then
        as_root=(sudo)
    fi
    "${as_root[@]}" apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ardour
fi

# A private home: Ardour keeps its configuration and its plug-in cache there.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME/ardour7"
# The dummy backend is hidden unless the configuration asks for it.
echo '<Ardour><Config><Option name="hide-dummy-backend" value="0"/></Config></Ardour>' \
    > "$XDG_CONFIG_HOME/ardour7/config"

# Sessions read only the scanner's cache, keyed by the plug-in's path and time stamp, and take it
# only for a plug-in whose time stamp is older than the cache's in whole seconds: a plug-in built
# or copied in the second of the scan, or stamped in the future, would not load. So the check runs
# a private copy stamped an hour ago, and the user's files stay as they are.
mkdir "$work/plugins"
cp -RL "$bundle" "$work/plugins/"
checked="$work/plugins/$(basename "$bundle")"
find "$checked" -exec touch -h -d "1 hour ago" {} +
export VST3_PATH="$work/plugins" LXVST_PATH="$work/plugins"
scan="$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v -f "$checked" 2>&1 || true)"
if ! grep -q "Found Plugin: .*Tolvar Corvex" <<< "$scan"; then
    echo "$scan" >&2
    echo "ardour-check: FAIL: the Ardour $format scanner did not find the plug-in" >&2
    exit 1
fi
grep -o "$info_tag [^>]*" <<< "$scan" | sed 's/^/scanner: /'

# The start of every Lua check: a new session (folder $1, name $2) on the dummy backend, with a
# track holding a 1 kHz sine generator and then the plug-in (`strip`, its `plugin` and the
# `count` of its parameters), `level ()` to read the track's meter, and `reopen ()`, which saves,
# closes and reopens the session and finds the track and the plug-in again (false without it).
session_lua() {
    cat << EOF
AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session ("$1", "$2", 48000)
assert (session, "cannot create a session")

-- The track by its name: front () of the list new_audio_track returns refers into that list,
-- which the garbage collector frees while the track is still in use.
Session:new_audio_track (2, 2, nil, 1, "strip", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = Session:route_by_name ("strip"):to_track ()
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local sine = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
assert (not sine:isnil (), "no sine generator")
track:add_processor_by_index (sine, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param (sine, 0, 1000)

local strip = ARDOUR.LuaAPI.new_plugin (Session, "Tolvar Corvex", ARDOUR.PluginType.$plugin_type, "")
if strip:isnil () then
  print ("RESULT FAIL: Ardour cannot load the plug-in")
  close_session ()
  return
end
track:add_processor_by_index (strip, 1, nil, true)

local plugin = strip:to_insert ():plugin (0)
local count = plugin:parameter_count ()
local copy -- a second instance, for stored () (values_lua)

-- Ends the session as failed (a wait that found the engine stalled).
local function abort (message)
  print ("RESULT FAIL: " .. message)
  close_session ()
  error (message)
end

-- Waits until the engine has processed the given number of samples more. Every wait for the
-- processor or the sound counts the engine's samples, not time, so that it means the same on a
-- busy machine; 60 s only end a stalled engine.
local function ran (samples, what)
  local from, started = AudioEngine:processed_samples (), os.time ()
  while AudioEngine:processed_samples () - from < samples do
    if os.time () - started > 60 then
      abort (string.format ("the engine processed %d of %d samples in 60 s (%s)",
                            AudioEngine:processed_samples () - from, samples, what))
    end
    ARDOUR.LuaAPI.usleep (5000)
  end
end

-- The seconds of sound given have run (the generator's fade-in, the strip's glides).
local function run (seconds)
  ran (math.ceil (seconds * Session:nominal_sample_rate ()), string.format ("%.1f s of sound", seconds))
end

-- The processor has taken the values set so far. Ardour hands its queue to the plug-in at the
-- start of a block, and the block in progress at the set may have begun before it: two blocks.
local function took ()
  ran (2 * Session:get_block_size (), "two blocks")
end

-- Switches the plug-in off. Ardour switches it off with the next block; until then a value set
-- waits in its queue for a block, which only comes once the plug-in is on again.
local function off ()
  strip:deactivate ()
  took ()
end

-- The track's peak level, left and right, over the next 0.8 s of sound.
local function level ()
  track:peak_meter ():reset_max ()
  run (0.8)
  return track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak),
         track:peak_meter ():meter_level (1, ARDOUR.MeterType.MeterPeak)
end

local function reopen ()
  Session:save_state ("", false, false, false, false, false)
  -- Nothing of the closed session may outlive it (a track held on hangs Ardour's next close).
  track, strip, plugin, sine, copy = nil, nil, nil, nil, nil
  collectgarbage ()
  close_session ()
  load_session ("$1", "$2")
  track = Session:route_by_name ("strip"):to_track ()
  strip = track:nth_plugin (1)
  if strip:isnil () then return false end
  plugin = strip:to_insert ():plugin (0)
  return true
end
EOF
}

{
    session_lua "$work/session" check
    cat << EOF
local own = 0
for i = 0, count - 1 do
  local label = plugin:parameter_label (i)
  if label ~= "Bypass" and label ~= "Program" then own = own + 1 end
end
print (string.format ("plug-in: %s by %s, %d in / %d out", plugin:name (), plugin:maker (),
                      plugin:get_info ().n_inputs:n_audio (), plugin:get_info ().n_outputs:n_audio ()))
print (string.format ("parameters: %d (%d of the strip), 0 \"%s\", 17 \"%s\", 31 \"%s\", 61 \"%s\"", count, own,
                      plugin:parameter_label (0), plugin:parameter_label (17), plugin:parameter_label (31),
                      plugin:parameter_label (61)))

run (1.2) -- the generator fades in over a second
off ()
local offL, offR = level ()
strip:activate ()
local onL, onR = level ()
ARDOUR.LuaAPI.set_processor_param (strip, 2, 0)     -- Pre. Link off
ARDOUR.LuaAPI.set_processor_param (strip, 1, 0.25)  -- Pre. Output level 0.25
took ()
local downL, downR = level ()

print (string.format ("level, 1 kHz sine, plug-in off:            %6.1f / %6.1f dBFS", offL, offR))
print (string.format ("level through the plug-in (defaults):      %6.1f / %6.1f dBFS", onL, onR))
print (string.format ("level with Link off, Output level at 0.25: %6.1f / %6.1f dBFS", downL, downR))

ARDOUR.LuaAPI.set_processor_param (strip, 61, 1.0)  -- Order: EQ Comp Pre
took ()
local orderL = level ()

-- The session keeps the plug-in's state; reopened, the plug-in must hold the same values.
local reopenedL = 0
local link, output, order = -1, -1, -1
if reopen () then
  link = ARDOUR.LuaAPI.get_processor_param (strip, 2, true)
  output = ARDOUR.LuaAPI.get_processor_param (strip, 1, true)
  order = ARDOUR.LuaAPI.get_processor_param (strip, 61, true)
  run (1.2)
  reopenedL = level ()
end

print (string.format ("level with Order EQ Comp Pre:              %6.1f dBFS", orderL))
print (string.format ("reopened session: Link %.0f, Output level %.2f, Order %.1f, level %6.1f dBFS",
                      link, output, order, reopenedL))

local ok = own == 62 and plugin:parameter_label (61) == "Order" and plugin:parameter_label (0) == "Pre. Input gain"
           and onL > -60 and onR > -60 and downL < onL - 3
           and link == 0 and math.abs (output - 0.25) < 1e-6 and order == 1 and math.abs (reopenedL - orderL) < 1
print (ok and "RESULT ok" or "RESULT FAIL")
close_session ()
EOF
} > "$work/check.lua"

# After session_lua: the parameters' `labels` and `index` (by label), `values (proc)`, the host's
# view of every parameter, `differing (now, expected)`, how many values differ from the expected
# ones, `compare (now, expected, what)`, which prints each of them too, `settled (expected, what,
# seconds, proc)`, which first waits for the view to be the expected one, `set (list)`, `pend (now,
# loaded, which)`, which leaves values pending, `pendAsMode` (the same as the Lua `mode` says),
# `select (label)`, which picks a factory program, `stored (expected, what)`, which checks the
# state a session would save, and `pending`, the labels $1... as a set ("all": every parameter,
# "each": every one on its own); messages begin with the Lua `name`.
values_lua() {
    local pending=""
    for label in "$@"; do
        pending+="[\"$label\"] = true, "
    done
    cat << EOF
local labels, index = {}, {}
for i = 0, count - 1 do
  labels[i] = plugin:parameter_label (i)
  index[labels[i]] = i
end

local function values (proc)
  local v = {}
  for i = 0, count - 1 do
    v[i] = ARDOUR.LuaAPI.get_processor_param (proc, i, true)
  end
  return v
end

local function differing (now, expected)
  local n = 0
  for i = 0, count - 1 do
    if math.abs (now[i] - expected[i]) > 1e-4 then n = n + 1 end
  end
  return n
end

local function compare (now, expected, what)
  local n = 0
  for i = 0, count - 1 do
    if math.abs (now[i] - expected[i]) > 1e-4 then
      n = n + 1
      print (string.format ("%s: %s, %2d \"%s\" is %.4f, expected %.4f", name, what, i, labels[i],
                            now[i], expected[i]))
    end
  end
  return n
end

-- Ardour shows a loaded preset or program once it has re-read the values: waits up to 20 s of
-- sound (or the seconds given) for its view of the strip (or of proc) to be the expected one, then
-- compares.
local function settled (expected, what, seconds, proc)
  proc = proc or strip
  for _ = 1, (seconds or 20) * 5 do
    if differing (values (proc), expected) == 0 then break end
    run (0.2)
  end
  return compare (values (proc), expected, what)
end

-- Sets { label, value } pairs in their order (with Link on, Output level would move Input gain),
-- at once, as a script or a control surface does.
local function setAll (list)
  for _, v in ipairs (list) do
    ARDOUR.LuaAPI.set_processor_param (strip, index[v[1]], v[2])
  end
end

-- The same, and the processor takes them.
local function set (list)
  setAll (list)
  took ()
end

-- What the sessions save as a user preset (two of the values change the level).
local presetValues = { { "Pre. Link", 0 }, { "Pre. Output level", 0.25 }, { "Comp. Output", 0.4 }, { "EQ Hi boost", 0.4 },
                       { "Order", 1 } }

-- A copy of the values given (a table by index) with { label, value } pairs in place.
local function with (base, list)
  local v = {}
  for i = 0, count - 1 do v[i] = base[i] end
  for _, p in ipairs (list) do v[index[p[1]]] = p[2] end
  return v
end

-- Whether a level (left, right) is within dB of another.
local function near (l, r, refL, refR, dB)
  return math.abs (l - refL) < dB and math.abs (r - refR) < dB
end

-- Sets the parameters named true in which (which.all: every one but Program and those named
-- false) as automation, a control surface or a script does, each to a value other than the one
-- Ardour shows (now) and the one a load brings (loaded), and reads none back: Ardour hands such a
-- value to the controller only when it next reads it, which a preset load does inside its lock.
-- So nothing may read them between this and the load. Returns how many it set.
local pending = { $pending}
local function pend (now, loaded, which)
  local n = 0
  for i = 0, count - 1 do
    local named = which[labels[i]]
    if named or (named == nil and which.all and labels[i] ~= "Program") then
      for _, v in ipairs ({ 1, 0, 0.6, 0.4 }) do
        if math.abs (v - now[i]) > 0.05 and math.abs (v - loaded[i]) > 0.05 then
          ARDOUR.LuaAPI.set_processor_param (strip, i, v)
          n = n + 1
          break
        end
      end
    end
  end
  return n
end

-- pend as the mode says: "off-first" switches the plug-in off before the values are set, "off"
-- once the processor has taken them.
local function pendAsMode (now, loaded, which)
  if mode == "off-first" then off () end
  local pended = pend (now, loaded, which)
  if mode == "off" then
    took ()
    off ()
  end
  return pended
end

-- As a user picks a factory program: from the host's preset list.
local function select (label)
  local preset = plugin:preset_by_label (label)
  if not preset or not preset.valid then
    print (string.format ("%s: the host lists no factory program \"%s\"", name, label))
    return false
  end
  local loaded = plugin:load_preset (preset)
  run (1.2)
  return loaded and plugin:last_preset ().label == label
end

-- The state a session would save, without reopening it: saved as a user preset through the host's
-- preset list and loaded into a second instance after the strip, which stays switched off (so
-- the sound passes it unchanged). Returns how many of that instance's values differ from the
-- expected ones (each printed). Ardour re-reads every value before the load returns: a short
-- wait suffices.
local function stored (expected, what)
  if not copy then
    copy = track:nth_plugin (2)
    if copy:isnil () then
      copy = ARDOUR.LuaAPI.new_plugin (Session, "Tolvar Corvex", ARDOUR.PluginType.$plugin_type, "")
      track:add_processor_by_index (copy, 2, nil, false)
    end
  end
  local record = plugin:save_preset ("Corvex state")
  local preset = copy:to_insert ():plugin (0):preset_by_label ("Corvex state")
  if not record.valid or not preset or not preset.valid
     or not copy:to_insert ():plugin (0):load_preset (preset) then
    print (string.format ("%s: %s: the state could not be saved and loaded as a user preset", name, what))
    return count
  end
  return settled (expected, what, 2, copy)
end

-- Saves and reopens the session, then checks every value and the level (within dB) with the
-- plug-in on.
local function reopened (expected, refL, refR, dB)
  if not reopen () then
    print (string.format ("%s: the reopened session has no plug-in", name))
    return false
  end
  run (1.2)
  local differ = compare (values (strip), expected, "reopened")
  local l, r = level ()
  print (string.format ("%s: reopened: %d of %d values differ, level %6.1f / %6.1f dBFS (expected %6.1f / %6.1f)",
                        name, differ, count, l, r, refL, refR))
  return differ == 0 and near (l, r, refL, refR, dB)
end

-- The end of a round, once the processor took its values: Ardour's view, the level (within 0.5 dB
-- of refL, refR) and the saved state must be the expected ones. Prints them (what and note name
-- the round); returns 1 where any is not, or where earlier (failures found before) is not 0.
local function roundFailed (expected, refL, refR, what, note, earlier)
  local differ = compare (values (strip), expected, what)
  local l, r = level ()
  local saved = stored (expected, what .. ", saved")
  print (string.format ("%s: %s%s: %d of %d values differ, level %6.1f / %6.1f dBFS (expected %6.1f / %6.1f), %d saved values differ",
                        name, what, note, differ, count, l, r, refL, refR, saved))
  if earlier > 0 or differ + saved > 0 or not near (l, r, refL, refR, 0.5) then return 1 end
  return 0
end

-- The end of a session of rounds: none may have failed, and the reopened session must hold the
-- expected values and level.
local function finish (ok, failed, rounds, expected, refL, refR)
  print (string.format ("%s: %d of %d rounds failed", name, failed, rounds))
  ok = reopened (expected, refL, refR, 0.5) and ok and failed == 0
  print (ok and "RESULT ok" or "RESULT FAIL")
  close_session ()
end

EOF
}

# A factory program in a session of its own (a third session closed in one ardour7-lua run hung):
# $1 names the session, $2 is the mode and $3... are the parameters left pending (values_lua). It
# notes the program's values and level with the plug-in running; "on" checks that picking the
# program in force again after an edit reloads it. Then it selects "Default" and the program
# again, with the plug-in running ("on") or switched off ("off": the pending values were set with
# it running; "off-first": with it off), which stays off until the session was saved and reopened.
program_lua() {
    local name="$1" mode="$2"
    shift 2
    cat << EOF
local name, mode = "$name", "$mode"
local programName = "KEYS- Tb 303 Overdrive" -- 6 dB below "Default" with this sine
EOF
    session_lua "$work/$name" program
    values_lua "$@"
    cat << EOF
-- A program holds no Bypass: that stays as the host set it.
if pending.all then pending.Bypass = false end

run (1.2) -- the generator fades in over a second
local earlier = values (strip)
local ok = select (programName)
local chosen = values (strip)
local chosenL, chosenR = level ()
local changed = differing (chosen, earlier)
print (string.format ("%s: \"%s\" with the plug-in on: %d of %d values changed, level %6.1f / %6.1f dBFS",
                      name, programName, changed, count, chosenL, chosenR))
ok = ok and changed > 0

-- An edit, then the program in force picked again: it reloads (view and level).
if mode == "on" then
  set ({ { "Comp. Output", 0.6 } })
  local editedL = level ()
  ok = select (programName) and ok
  local differ = compare (values (strip), chosen, "picked again after an edit")
  local againL = level ()
  print (string.format ("%s: picked again after an edit: %d of %d values differ, level %6.1f dBFS (edited %6.1f)",
                        name, differ, count, againL, editedL))
  ok = ok and differ == 0 and math.abs (againL - chosenL) < 1 and math.abs (editedL - chosenL) > 1
end

ok = select ("Default") and ok
local now = values (strip)
local pended = pendAsMode (now, chosen, pending)
ok = select (programName) and ok
local stale = settled (chosen, "selected again")
print (string.format ("%s: \"%s\" selected again, with the plug-in %s and %d pending values: %d of %d values differ from the program's",
                      name, programName, mode == "on" and "on" or "off", pended, stale, count))
ok = ok and stale == 0

if not reopen () then
  print ("RESULT FAIL: the reopened session has no plug-in")
  close_session ()
  return
end
if mode ~= "on" then
  local differ = compare (values (strip), chosen, "reopened, still off")
  print (string.format ("%s: reopened with the plug-in off: %d of %d values differ", name, differ, count))
  ok = ok and differ == 0
  strip:activate ()
end
run (1.2)
local backL, backR = level ()
local differ = compare (values (strip), chosen, "reopened")
print (string.format ("%s: reopened with the plug-in on: %d of %d values differ, level %6.1f / %6.1f dBFS (was %6.1f / %6.1f)",
                      name, differ, count, backL, backR, chosenL, chosenR))
ok = ok and differ == 0 and math.abs (backL - chosenL) < 1 and math.abs (backR - chosenR) < 1
print (ok and "RESULT ok" or "RESULT FAIL")
close_session ()
EOF
}
program_lua program-on on > "$work/program-on.lua"
program_lua program-off off > "$work/program-off.lua"

# A user preset, each case in a session of its own ($1 names it, $2 is the mode): a few values are
# set (two of them change the level), saved as a preset through Ardour's preset list (VST3: a
# .vstpreset), changed, and the preset is loaded back from that list, with the plug-in running
# ("on") or switched off for the load and on again after it ("off", "off-first"). The parameters
# $3... are left pending before the load (values_lua), set with the plug-in running or, for
# "off-first", switched off; with "each" the preset is loaded once for every parameter but Input
# gain, with that one pending. Every value Ardour shows, the level and the saved and reopened
# session must be the preset's.
preset_lua() {
    local name="$1" mode="$2"
    shift 2
    cat << EOF
local name, mode = "$name", "$mode"
local presetName = "Corvex check"
EOF
    session_lua "$work/$name" preset
    values_lua "$@"
    cat << EOF
run (1.2) -- the generator fades in over a second
set (presetValues)
local saved = values (strip)
local savedL, savedR = level ()

-- As a user saves a preset: into the host's preset list.
local record = plugin:save_preset (presetName)
print (string.format ("%s: saved \"%s\" (%s), level %6.1f / %6.1f dBFS", name, record.label, record.uri,
                      savedL, savedR))
local ok = record.valid and record.user

local function change ()
  set ({ { "Pre. Output level", 0.6 }, { "Comp. Output", 0.6 }, { "EQ Hi boost", 0 }, { "Order", 0 } })
end

-- Leaves the parameters named in which pending (now: the values the host shows), switches the
-- plug-in off where the mode says, loads the preset from the host's list (with the plug-in on,
-- mostly before the next block hands the pending values to the processor), and with the plug-in
-- off checks the view (waiting up to the seconds given) and switches it on again.
local function load (now, which, what, seconds)
  local preset = plugin:preset_by_label (presetName)
  if not preset or not preset.valid then
    print (string.format ("%s: the host lists no preset \"%s\"", name, presetName))
    return false, 0
  end
  local pended = pendAsMode (now, saved, which)
  local loaded = plugin:load_preset (preset) and plugin:last_preset ().label == presetName
  if mode ~= "on" then
    local differ = settled (saved, what .. " with the plug-in off", seconds)
    if differ > 0 or not loaded then
      print (string.format ("%s: %s with the plug-in off: %d of %d values differ", name, what, differ, count))
    end
    loaded = loaded and differ == 0
    strip:activate ()
  end
  return loaded, pended
end

change ()
local changedL = level ()
local changed = differing (values (strip), saved)
ok = ok and changed == 4 and math.abs (changedL - savedL) > 1

local loaded, pended
if pending.each then
  -- One load for each parameter, with only that one pending. A value that turns from the preset's
  -- after a load shows when the values are changed for the next one.
  local loads, failed, what = 0, 0, "saved"
  pended = 0
  for i = 0, count - 1 do
    if labels[i] ~= "Pre. Input gain" and labels[i] ~= "Program" then
      change ()
      local now = values (strip)
      if differing (now, saved) ~= changed then
        print (string.format ("%s: %s, then changed: %d values differ from the preset's, not %d", name, what,
                              differing (now, saved), changed))
        failed = failed + 1
      end
      what = string.format ("loaded with \"%s\" pending", labels[i])
      local good, n = load (now, { [labels[i]] = true }, what, 2)
      took ()
      good = settled (saved, what, 2) == 0 and n == 1 and good
      loads, pended = loads + 1, pended + n
      if not good then failed = failed + 1 end
    end
  end
  print (string.format ("%s: %d loads, one value pending in each: %d checks failed", name, loads, failed))
  loaded = failed == 0
else
  loaded, pended = load (values (strip), pending, "loaded")
end
ok = ok and loaded
run (1.2) -- the strip's gains glide to new values
local differ = settled (saved, "loaded")
local loadedL, loadedR = level ()
print (string.format ("%s: loaded after %d changes and %d pending values: %d of %d values differ, level %6.1f / %6.1f dBFS (changed %6.1f)",
                      name, changed, pended, differ, count, loadedL, loadedR, changedL))
ok = ok and differ == 0 and math.abs (loadedL - savedL) < 1 and math.abs (loadedR - savedR) < 1

if not reopen () then
  print ("RESULT FAIL: the reopened session has no plug-in")
  close_session ()
  return
end
run (1.2)
local backL, backR = level ()
differ = compare (values (strip), saved, "reopened")
print (string.format ("%s: reopened: %d of %d values differ, level %6.1f / %6.1f dBFS",
                      name, differ, count, backL, backR))
ok = ok and differ == 0 and math.abs (backL - savedL) < 1 and math.abs (backR - savedR) < 1
print (ok and "RESULT ok" or "RESULT FAIL")
close_session ()
EOF
}
preset_lua preset-on on > "$work/preset-on.lua"
preset_lua preset-off off > "$work/preset-off.lua"
for mode in on off off-first; do
    preset_lua "pending-input-$mode" "$mode" "Pre. Input gain" > "$work/pending-input-$mode.lua"
    preset_lua "pending-all-$mode" "$mode" all > "$work/pending-all-$mode.lua"
    program_lua "pending-program-$mode" "$mode" all > "$work/pending-program-$mode.lua"
done
preset_lua pending-each-on on each > "$work/pending-each-on.lua"
preset_lua pending-each-off off each > "$work/pending-each-off.lua"

# Link switched off and Output level set at once after it, ten rounds in one session (with Link
# on, a new Output level moves Input gain to its mirror). "controller" then reads every value at
# once, before a block runs: Ardour hands them to the controller in the order read, Output level
# before Link. "process" first sets Input gain with Link on and lets a block mirror it to Output
# level, which the strip reports and Ardour's view takes; reading that value back hands it to the
# controller, which may answer with an edit of its own that Ardour queues for the next block
# ahead of the sets that follow, so that the block gets Output level before Link. Every round must
# end with Link off, Input gain 0.5 and Output level 0.25 in Ardour's view, in the level (measured
# with those values at the start, reached Link first) and in the saved state; then in the
# reopened session.
link_lua() {
    local name="link-$1" mode="$1"
    echo "local name, mode = \"$name\", \"$mode\""
    session_lua "$work/$name" link
    values_lua
    cat << 'EOF'
run (1.2) -- the generator fades in over a second
set ({ { "Pre. Link", 0 } })
set ({ { "Pre. Input gain", 0.5 }, { "Pre. Output level", 0.25 } })
local expected = with (values (strip), { { "Pre. Link", 0 }, { "Pre. Input gain", 0.5 }, { "Pre. Output level", 0.25 } })
local ok = compare (values (strip), expected, "Link off first, then the gains") == 0
run (0.5)
local refL, refR = level ()
print (string.format ("%s: Link off, Input gain 0.5, Output level 0.25: level %6.1f / %6.1f dBFS", name, refL, refR))

local failed, rounds = 0, 10
for round = 1, rounds do
  local what = string.format ("round %d", round)
  local linked = { { "Pre. Link", 1 }, { "Pre. Input gain", 0.5 }, { "Pre. Output level", 0.5 } }
  if mode == "process" then
    linked = { { "Pre. Link", 1 }, { "Pre. Input gain", 0.3 }, { "Pre. Output level", 0.7 } }
  end
  set (linked)
  local bad = settled (with (expected, linked), what .. ", Link on", 5)
  local heard = ""
  if mode == "controller" then
    setAll ({ { "Pre. Link", 0 }, { "Pre. Output level", 0.25 } })
    values (strip) -- every value read at once, before a block runs
  else
    ARDOUR.LuaAPI.set_processor_param (strip, index["Pre. Input gain"], 0.5)
    took ()
    local output = ARDOUR.LuaAPI.get_processor_param (strip, index["Pre. Output level"], true)
    heard = string.format (", Output level read back as %.4f", output)
    local list = { { "Pre. Link", 0 }, { "Pre. Output level", 0.25 } }
    if round % 2 == 0 then
      -- A host set of Output level to the value it holds, ahead of Link: the same queue order
      -- for the next block as the strip's own edit, whether or not the strip made one.
      table.insert (list, 1, { "Pre. Output level", output })
    end
    setAll (list)
  end
  took ()
  failed = failed + roundFailed (expected, refL, refR, what, heard, bad)
end
finish (ok, failed, rounds, expected, refL, refR)
EOF
}
link_lua controller > "$work/link-controller.lua"
link_lua process > "$work/link-process.lua"

# Ardour's "reset to defaults" with the plug-in switched off, five rounds: a factory program
# picked, a value set and every parameter reset, all with the plug-in off. Ardour's view must show
# every default (a new instance's values) while the plug-in is still off, and once it is on again
# the view, the level (measured with the defaults at the start) and the saved state; then the
# reopened session.
reset_lua() {
    echo 'local name, mode = "reset-off", "off"'
    session_lua "$work/reset-off" reset
    values_lua
    cat << 'EOF'
local programName = "KEYS- Tb 303 Overdrive"
run (1.2) -- the generator fades in over a second
local defaults = values (strip)
local defaultL, defaultR = level ()
local ok = select (programName)
local program = values (strip)
print (string.format ("%s: defaults: level %6.1f / %6.1f dBFS; \"%s\" changes %d values", name, defaultL,
                      defaultR, programName, differing (program, defaults)))
ok = ok and differing (program, defaults) > 0

local failed, rounds = 0, 5
for round = 1, rounds do
  local what = string.format ("round %d", round)
  off ()
  local bad = select (programName) and 0 or 1
  bad = bad + settled (program, what .. ", program picked with the plug-in off")
  setAll ({ { "Comp. Output", 0.6 } })
  if not strip:to_insert ():reset_parameters_to_default () then bad = bad + 1 end
  local reset = settled (defaults, what .. ", reset with the plug-in off", 2)
  strip:activate ()
  took ()
  run (1.2)
  local note = string.format (", reset with the plug-in off (%d values differed), on again", reset)
  failed = failed + roundFailed (defaults, defaultL, defaultR, what, note, bad + reset)
end
finish (ok, failed, rounds, defaults, defaultL, defaultR)
EOF
}
reset_lua > "$work/reset-off.lua"

# Four values set at once after a load made with the plug-in switched off and right after it is
# switched on again, before a block runs: three rounds with a user preset, three with a factory
# program (each load also checked while the plug-in is off). The four values must stand in
# Ardour's view, the level (measured with the same values set with the plug-in running) and the
# saved state, the others must be the preset's or the program's; then in the reopened session.
load_set_lua() {
    echo 'local name, mode = "load-then-set", "off"'
    session_lua "$work/load-then-set" load
    values_lua
    cat << 'EOF'
local presetName, programName = "Corvex check", "KEYS- Tb 303 Overdrive"
-- Each other than the preset's and the program's.
local four = { { "Pre. Output level", 0.4 }, { "Comp. Output", 0.5 }, { "EQ Hi boost", 0.2 }, { "EQ Low boost", 0.3 } }
run (1.2) -- the generator fades in over a second
set (presetValues)
local saved = values (strip)
local record = plugin:save_preset (presetName)
local ok = record.valid and record.user

local function loadPreset ()
  local preset = plugin:preset_by_label (presetName)
  return preset ~= nil and preset.valid and plugin:load_preset (preset)
end

-- Three rounds of: off, load (loaded: the values it brings), on, the four values at once. Returns
-- whether the four differ from the loaded ones, how many rounds failed, the values and the level
-- expected.
local function rounds (part, load, loaded)
  set (four)
  run (1.2)
  local expected = values (strip)
  local refL, refR = level ()
  local good = true
  for _, v in ipairs (four) do
    if math.abs (loaded[index[v[1]]] - v[2]) < 0.05 then
      print (string.format ("%s: %s: \"%s\" is %.4f already", name, part, v[1], v[2]))
      good = false
    end
  end
  print (string.format ("%s: %s, then the four values: level %6.1f / %6.1f dBFS", name, part, refL, refR))
  local failed = 0
  for round = 1, 3 do
    local what = string.format ("%s, round %d", part, round)
    off ()
    local bad = load () and 0 or 1
    bad = bad + settled (loaded, what .. ", loaded with the plug-in off")
    strip:activate ()
    setAll (four)
    took ()
    run (1.2)
    local note = string.format (", loaded with the plug-in off (%d values differed), on and set", bad)
    failed = failed + roundFailed (expected, refL, refR, what, note, bad)
  end
  return good, failed, expected, refL, refR
end

local good, failed = rounds ("user preset", loadPreset, saved)
ok = select (programName) and ok and good
local good, more, expected, refL, refR = rounds ("factory program", function () return select (programName) end,
                                                 values (strip))
finish (ok and good, failed + more, 6, expected, refL, refR)
EOF
}
load_set_lua > "$work/load-then-set.lua"

# A factory program and a user preset, each with Link on, three rounds each: Link off and both
# gains at 0.5, the load, then Input gain set at once, before a block runs (Ardour hands the
# load's values back to the plug-in in the block that carries the set). Output level must follow
# Input gain as when the set comes once the load is in force: Ardour's view, the level (measured
# so) and the saved state; then the reopened session.
link_load_lua() {
    echo 'local name, mode = "link-load", "on"'
    session_lua "$work/link-load" linkload
    values_lua
    cat << 'EOF'
local presetName, programName = "Corvex linked", "VOCALS- Warm"
local unlinked = { { "Pre. Link", 0 }, { "Pre. Input gain", 0.5 }, { "Pre. Output level", 0.5 } }
run (1.2) -- the generator fades in over a second
set ({ { "Pre. Link", 1 } })
set ({ { "Pre. Input gain", 0.35 }, { "Comp. Output", 0.6 } })
local record = plugin:save_preset (presetName)
local ok = record.valid and record.user

local function load (label)
  local preset = plugin:preset_by_label (label)
  return preset ~= nil and preset.valid and plugin:load_preset (preset)
end

-- The reference (Input gain set once the load is in force), then three rounds. Returns whether
-- the reference holds Link on and the mirror, how many rounds failed, the values and the level
-- expected.
local function rounds (label, input)
  set (unlinked)
  local good = load (label)
  run (1.2)
  set ({ { "Pre. Input gain", input } })
  run (1.2)
  local expected = values (strip)
  local refL, refR = level ()
  local link, output = expected[index["Pre. Link"]], expected[index["Pre. Output level"]]
  print (string.format ("%s: \"%s\", then Input gain %.2f: Link %.0f, Output level %.4f, level %6.1f / %6.1f dBFS",
                        name, label, input, link, output, refL, refR))
  good = good and link == 1 and math.abs (output - (1 - input)) < 1e-4
  local failed = 0
  for round = 1, 3 do
    local what = string.format ("%s, round %d", label, round)
    set (unlinked)
    local bad = load (label) and 0 or 1
    setAll ({ { "Pre. Input gain", input } })
    took ()
    run (1.2)
    failed = failed + roundFailed (expected, refL, refR, what, ", Input gain set right after the load", bad)
  end
  return good, failed, expected, refL, refR
end

local good, failed = rounds (programName, 0.25)
local good2, more, expected, refL, refR = rounds (presetName, 0.7)
finish (ok and good and good2, failed + more, 6, expected, refL, refR)
EOF
}
link_load_lua > "$work/link-load.lua"

# What the strip changes itself, as Ardour sees it: "link" sets Input gain with Link on; "order"
# switches the plug-in off, picks a program, sets Comp. Output (and reads it back, as Ardour's GUI
# does) and switches the plug-in on again.
# The level then must not change when the value Ardour shows is set again.
sync_lua() {
    local mode="$1"
    session_lua "$work/sync-$mode" sync
    cat << EOF
local mode = "$mode"
local index = {}
for i = 0, count - 1 do index[plugin:parameter_label (i)] = i end

local function reopened (i)
  if not reopen () then return -1 end
  return ARDOUR.LuaAPI.get_processor_param (strip, i, true)
end

run (1.2) -- the generator fades in over a second
local ok = true
local i, expected

if mode == "link" then
  i, expected = index["Pre. Output level"], 0.3
  ARDOUR.LuaAPI.set_processor_param (strip, index["Pre. Link"], 1)
  took ()
  ARDOUR.LuaAPI.set_processor_param (strip, index["Pre. Input gain"], 0.7)
else
  i, expected = index["Comp. Output"], 0.6
  off ()
  local preset = plugin:preset_by_label ("KEYS- Tb 303 Overdrive")
  ok = preset ~= nil and preset.valid and plugin:load_preset (preset)
  run (1.5)
  ARDOUR.LuaAPI.set_processor_param (strip, i, expected)
  -- Switched off, Ardour keeps the program's edits in its queue for the first block after
  -- switch-on, after the values it sets meanwhile; it hands a value it sets to the plug-in when
  -- it reads it back (its GUI reads every value it shows), and the plug-in then edits it back into
  -- that queue. Read back, the value is in the view while the plug-in is off.
  ok = ok and math.abs (ARDOUR.LuaAPI.get_processor_param (strip, i, true) - expected) < 1e-4
  run (0.3)
  strip:activate ()
end

run (1.2)
local seen = ARDOUR.LuaAPI.get_processor_param (strip, i, true)
local levelL = level ()
ARDOUR.LuaAPI.set_processor_param (strip, i, seen)
took ()
local againL = level ()
local stored = reopened (i)
print (string.format ("sync %s: \"%s\" seen %.4f, saved %.4f, expected %.4f; level %6.1f dBFS, %6.1f once set as seen",
                      mode, plugin:parameter_label (i), seen, stored, expected, levelL, againL))
ok = ok and math.abs (seen - expected) < 1e-4 and math.abs (stored - expected) < 1e-4 and math.abs (levelL - againL) < 0.5
print (ok and "RESULT ok" or "RESULT FAIL")
close_session ()
EOF
}
sync_lua link > "$work/sync-link.lua"
sync_lua order > "$work/sync-order.lua"

# A session takes about 12 s, several times that on a busy machine: the limit only ends a hang
# (CORVEX_ARDOUR_LIMIT seconds, default 600). A session that reaches it first prints the stack of
# every Ardour thread (gdb in batch mode, where gdb is installed), so that a hang explains itself.
limit="${CORVEX_ARDOUR_LIMIT:-600}"
run_session() {
    local log="$work/$1.log"
    # Line-buffered: the log of a hung session shows how far it got.
    stdbuf -oL ardour7-lua "$work/$1.lua" > "$log" 2>&1 &
    local pid=$! waited=0
    while kill -0 "$pid" 2> /dev/null && ((waited < limit)); do
        sleep 1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2> /dev/null; then
        echo "ardour-check: $1 reached its limit of $limit s; the stack of every Ardour thread:" >> "$log"
        if command -v gdb > /dev/null; then
            gdb -batch -p "$pid" -ex "thread apply all bt" >> "$log" 2>&1 || true
        else
            echo "(gdb is not installed)" >> "$log"
        fi
        kill -KILL "$pid" 2> /dev/null || true
    fi
    wait "$pid" 2> /dev/null || true
    cat "$log"
}

# CORVEX_ARDOUR_SESSIONS names the sessions to run (default: all twenty-three).
all_sessions="check sync-link sync-order program-on program-off preset-on preset-off
    pending-input-on pending-input-off pending-input-off-first pending-each-on pending-each-off
    pending-all-on pending-all-off pending-all-off-first
    pending-program-on pending-program-off pending-program-off-first
    link-controller link-process reset-off load-then-set link-load"
failed=0
for script in ${CORVEX_ARDOUR_SESSIONS:-$all_sessions}; do
    output="$(run_session "$script")"
    grep -E "^(plug-in|parameters|level|reopened|program|preset|pending|sync|link|reset|load|RESULT)" <<< "$output" || true

    if ! grep -q "^RESULT ok" <<< "$output"; then
        echo "$output" >&2
        echo "ardour-check: FAIL ($script)" >&2
        failed=1
    fi
done
exit $failed
