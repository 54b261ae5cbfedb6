#!/usr/bin/env bash
# Loads the built VST3 plug-in (or the VST2 plug-in file) in Ardour (Debian's `ardour` package),
# with no display: the format's scanner must find it, then a Lua session on the dummy audio backend puts a sine generator and
# the plug-in on a track, lists the plug-in's parameters and reads the track's meter with the
# plug-in off, on, with its output level turned down and with another chain order; then it saves
# the session, reopens it and checks that the plug-in came back with the same settings and level.
# In two more sessions it checks that Ardour's view follows the strip's own changes: with Link on,
# Input gain set through Ardour moves its view of Output level (and the saved session) to the
# mirror; and with the plug-in switched off, a factory program picked and then a value set, the
# value is still in force (view, saved session and level) once the plug-in is on again.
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
#
# usage: tools/ardour-check.sh [--no-install] [path/to/Tolvar Corvex.vst3 | path/to/Tolvar Corvex.so]
#   The default bundle is the one tools/setup.sh builds (CORVEX_BUILD_DIR, default build); a path
#   ending in .so is checked as a Linux VST2 plug-in. Ardour loads a copy of it made in a temporary
#   folder, so it may be checked right after it was built or copied.
#   Ardour is installed with apt-get when missing; --no-install exits with 77 instead.
#   CORVEX_ARDOUR_SESSIONS: the sessions to run (default: all eighteen, check sync-link sync-order
#   program-on program-off preset-on preset-off pending-input-on pending-input-off
#   pending-input-off-first pending-each-on pending-each-off pending-all-on pending-all-off
#   pending-all-off-first pending-program-on pending-program-off pending-program-off-first);
#   CORVEX_ARDOUR_LIMIT: the seconds after which a session counts as hung (600). Each run keeps
#   its own home, configuration and sessions in a temporary folder, so several runs may go at once.
# Exit status: 0 when the plug-in loads, shows its 62 parameters, passes audio and comes back
# from a saved session, with settings made by parameter, with a factory program and with a user
# preset, also with values pending before a preset or program load.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
install=1
bundle=""

for arg in "$@"; do
    case "$arg" in
        --no-install) install=0 ;;
        -h|--help) sed -n '2,41p' "${BASH_SOURCE[0]}"; exit 0 ;;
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

-- The track's peak level, left and right, over the next 0.8 s.
local function level ()
  track:peak_meter ():reset_max ()
  ARDOUR.LuaAPI.usleep (800000)
  return track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak),
         track:peak_meter ():meter_level (1, ARDOUR.MeterType.MeterPeak)
end

local function reopen ()
  Session:save_state ("", false, false, false, false, false)
  -- Nothing of the closed session may outlive it (a track held on hangs Ardour's next close).
  track, strip, plugin, sine = nil, nil, nil, nil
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

ARDOUR.LuaAPI.usleep (1200000) -- the generator fades in over a second
strip:deactivate ()
local offL, offR = level ()
strip:activate ()
local onL, onR = level ()
ARDOUR.LuaAPI.set_processor_param (strip, 2, 0)     -- Pre. Link off
ARDOUR.LuaAPI.set_processor_param (strip, 1, 0.25)  -- Pre. Output level 0.25
local downL, downR = level ()

print (string.format ("level, 1 kHz sine, plug-in off:            %6.1f / %6.1f dBFS", offL, offR))
print (string.format ("level through the plug-in (defaults):      %6.1f / %6.1f dBFS", onL, onR))
print (string.format ("level with Link off, Output level at 0.25: %6.1f / %6.1f dBFS", downL, downR))

ARDOUR.LuaAPI.set_processor_param (strip, 61, 1.0)  -- Order: EQ Comp Pre
ARDOUR.LuaAPI.usleep (200000)
local orderL = level ()

-- The session keeps the plug-in's state; reopened, the plug-in must hold the same values.
local reopenedL = 0
local link, output, order = -1, -1, -1
if reopen () then
  link = ARDOUR.LuaAPI.get_processor_param (strip, 2, true)
  output = ARDOUR.LuaAPI.get_processor_param (strip, 1, true)
  order = ARDOUR.LuaAPI.get_processor_param (strip, 61, true)
  ARDOUR.LuaAPI.usleep (1200000)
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
# seconds)`, which first waits for the view to be the expected one, `set (list)`, `pend (now,
# loaded, which)`, which leaves values pending, and `pending`, the labels $1... as a set ("all":
# every parameter, "each": every one on its own); messages begin with the Lua `name`.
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

-- Ardour shows a loaded preset or program once it has re-read the values: waits up to 20 s (or
-- the seconds given) for its view to be the expected one, then compares.
local function settled (expected, what, seconds)
  for _ = 1, (seconds or 20) * 5 do
    if differing (values (strip), expected) == 0 then break end
    ARDOUR.LuaAPI.usleep (200000)
  end
  return compare (values (strip), expected, what)
end

-- Sets { label, value } pairs in their order (with Link on, Output level would move Input gain).
local function set (list)
  for _, v in ipairs (list) do
    ARDOUR.LuaAPI.set_processor_param (strip, index[v[1]], v[2])
  end
  ARDOUR.LuaAPI.usleep (300000)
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
  if mode == "off-first" then
    strip:deactivate ()
    ARDOUR.LuaAPI.usleep (300000)
  end
  local pended = pend (now, loaded, which)
  if mode == "off" then
    ARDOUR.LuaAPI.usleep (300000) -- the processor takes them
    strip:deactivate ()
    ARDOUR.LuaAPI.usleep (300000)
  end
  return pended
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

-- As a user picks a program: from the host's preset list.
local function select (label)
  local preset = plugin:preset_by_label (label)
  if not preset or not preset.valid then
    print (string.format ("%s: the host lists no factory program \"%s\"", name, label))
    return false
  end
  local loaded = plugin:load_preset (preset)
  ARDOUR.LuaAPI.usleep (1200000)
  return loaded and plugin:last_preset ().label == label
end

ARDOUR.LuaAPI.usleep (1200000) -- the generator fades in over a second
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
  ARDOUR.LuaAPI.set_processor_param (strip, index["Comp. Output"], 0.6)
  ARDOUR.LuaAPI.usleep (300000)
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
ARDOUR.LuaAPI.usleep (1200000)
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
ARDOUR.LuaAPI.usleep (1200000) -- the generator fades in over a second
set ({ { "Pre. Link", 0 }, { "Pre. Output level", 0.25 }, { "Comp. Output", 0.4 }, { "EQ Hi boost", 0.4 },
       { "Order", 1 } })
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
      ARDOUR.LuaAPI.usleep (300000)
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
ARDOUR.LuaAPI.usleep (1200000) -- the strip's gains glide to new values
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
ARDOUR.LuaAPI.usleep (1200000)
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

# What the strip changes itself, as Ardour sees it: "link" sets Input gain with Link on; "order"
# switches the plug-in off, picks a program, sets Comp. Output and switches the plug-in on again.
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

ARDOUR.LuaAPI.usleep (1200000) -- the generator fades in over a second
local ok = true
local i, expected

if mode == "link" then
  i, expected = index["Pre. Output level"], 0.3
  ARDOUR.LuaAPI.set_processor_param (strip, index["Pre. Link"], 1)
  ARDOUR.LuaAPI.usleep (300000)
  ARDOUR.LuaAPI.set_processor_param (strip, index["Pre. Input gain"], 0.7)
else
  i, expected = index["Comp. Output"], 0.6
  strip:deactivate ()
  ARDOUR.LuaAPI.usleep (300000)
  local preset = plugin:preset_by_label ("KEYS- Tb 303 Overdrive")
  ok = preset ~= nil and preset.valid and plugin:load_preset (preset)
  ARDOUR.LuaAPI.usleep (1500000)
  ARDOUR.LuaAPI.set_processor_param (strip, i, expected)
  ARDOUR.LuaAPI.usleep (300000)
  strip:activate ()
end

ARDOUR.LuaAPI.usleep (1200000)
local seen = ARDOUR.LuaAPI.get_processor_param (strip, i, true)
local levelL = level ()
ARDOUR.LuaAPI.set_processor_param (strip, i, seen)
ARDOUR.LuaAPI.usleep (300000)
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

# CORVEX_ARDOUR_SESSIONS names the sessions to run (default: all eighteen).
all_sessions="check sync-link sync-order program-on program-off preset-on preset-off
    pending-input-on pending-input-off pending-input-off-first pending-each-on pending-each-off
    pending-all-on pending-all-off pending-all-off-first
    pending-program-on pending-program-off pending-program-off-first"
failed=0
for script in ${CORVEX_ARDOUR_SESSIONS:-$all_sessions}; do
    output="$(run_session "$script")"
    grep -E "^(plug-in|parameters|level|reopened|program|preset|pending|sync|RESULT)" <<< "$output" || true

    if ! grep -q "^RESULT ok" <<< "$output"; then
        echo "$output" >&2
        echo "ardour-check: FAIL ($script)" >&2
        failed=1
    fi
done
exit $failed
