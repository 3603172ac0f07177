#!/usr/bin/env python3
"""Writes the bundled sample log: one raid night in the game's log format.

The log owner (YOU) raids with eleven others: zone entry, the raid roster,
chat, then six fights (trash pulls and three named mobs, with adds, a
death, curses and their cures) separated by idle gaps well over the 6 s
combat time-out, and loot after the named kills. The same seed always
gives the same file:

    bench/make_sample_log.py > testdata/app/sample.txt
"""

import random
import sys
import time

SEED = 20241214
START = 1734202800  # a Saturday evening

ZONE = "Zon Zobboz: The Outer Swarmyard [Raid]"

# name, class, race, role
RAID = [
    ("YOU", "Inquisitor", "Human", "healer"),
    ("Aeralyn", "Templar", "Barbarian", "healer"),
    ("Borin", "Guardian", "Dwarf", "tank"),
    ("Caldus", "Wizard", "Erudite", "dps"),
    ("Daxx", "Assassin", "Ratonga", "dps"),
    ("Elowen", "Fury", "Wood Elf", "healer"),
    ("Fenric", "Berserker", "Kerra", "tank"),
    ("Galdra", "Warlock", "Dark Elf", "dps"),
    ("Hestia", "Coercer", "High Elf", "support"),
    ("Irvane", "Ranger", "Half Elf", "dps"),
    ("Jorund", "Mystic", "Barbarian", "healer"),
    ("Lirael", "Troubador", "Froglok", "support"),
]
OWNER = ("Kaelis", "Inquisitor", "Human")

ABILITIES = {
    "Inquisitor": ["Litany Circle", "Penance", "Forced Obedience"],
    "Templar": ["Smite of Consternation", "Divine Castigation"],
    "Guardian": ["Hammer Ground", "Mangling Strike", "Plant"],
    "Wizard": ["Ice Comet", "Fusion", "Flames of Velious", "Storm of Lightning"],
    "Assassin": ["Assassinate", "Eviscerate", "Mortal Blade", "Jugular Slice"],
    "Fury": ["Starnova", "Ball Lightning", "Thunderbolt"],
    "Berserker": ["Rampage", "Body Check", "Open Wounds"],
    "Warlock": ["Rift", "Dark Pyre", "Acid Storm", "Netherous Bind"],
    "Coercer": ["Ego Whip", "Mind's Eye", "Tashiana"],
    "Ranger": ["Hidden Shot", "Sniper Shot", "Focus Aim", "Arrow Rip"],
    "Mystic": ["Velium Winds", "Polar Fire"],
    "Troubador": ["Perfect Shrill", "Thunderous Overture", "Dancing Blade"],
}
HEALS = {
    "Inquisitor": ["Penitent Kick", "Fanatic's Inspiration", "Malevolent Diatribe"],
    "Templar": ["Healing Light", "Vital Intercession", "Devoted Resolve"],
    "Fury": ["Regrowth", "Autumn's Kiss", "Pact of the Cheetah"],
    "Mystic": ["Ancestral Channeling", "Spirit Tap"],
}
WARDS = {"Mystic": "Umbral Warding", "Inquisitor": "Malevolent Diatribe", "Templar": "Holy Intervention"}
KINDS = {
    "Inquisitor": "divine", "Templar": "divine", "Guardian": "crushing", "Wizard": "heat",
    "Assassin": "piercing", "Fury": "cold", "Berserker": "slashing", "Warlock": "poison",
    "Coercer": "mental", "Ranger": "piercing", "Mystic": "cold", "Troubador": "mental",
}
AUTOS = {"crushing": "crush", "slashing": "slash", "piercing": "pierce"}
AVOIDS = ["parries", "dodges", "blocks", "deflects", "ripostes"]
CRITS = ["critical of ", "Legendary critical of ", "Fabled critical of ", "Mythical critical of "]

# (title, mobs, seconds, named)
FIGHTS = [
    ("trash", ["a swarmyard drone", "a swarmyard drone", "an oogothl grunt"], 24, False),
    ("Oogiloi Eye", ["Oogiloi Eye", "an oogiloi tendril", "an oogiloi tendril"], 78, True),
    ("trash", ["a swarm sentry", "a swarmyard drone"], 19, False),
    ("Cuko the Watcher", ["Cuko the Watcher"], 96, True),
    ("trash", ["an oogothl grunt", "an oogothl grunt", "a swarm sentry"], 22, False),
    ("The Summoned Swarmguard", ["The Summoned Swarmguard", "a summoned swarmling"], 104, True),
]

CHAT_IDLE = [
    "pull in 10, buff up",
    "water breathing is up",
    "{mob} next, tanks on the left",
    "nice, loot after this one",
    "rez Daxx please",
    "curse cures on the Templar, Mystic backup",
    "ready check",
    "brb 1 min",
]
LOOT = ["Swarmguard's Carapace Gloves", "Eye of the Oogiloi", "Watcher's Sigil", "Void Touched Greaves",
        "Drone Chitin Bracer", "Tome of Outer Swarmyard Lore"]


class Log:
    def __init__(self, rng):
        self.rng = rng
        self.t = START
        self.lines = []

    def say(self, msg):
        stamp = time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(self.t))
        self.lines.append(f"({self.t})[{stamp}] {msg}")

    def wait(self, seconds):
        self.t += seconds


def amount(rng, low, high):
    """A game number: plain with commas, or with K or M."""
    v = rng.randint(low, high)
    r = rng.random()
    if v >= 1_000_000 and r < 0.7:
        return f"{v / 1_000_000:.1f}M"
    if v >= 1_000 and r < 0.4:
        return f"{v / 1_000:.1f}K"
    return f"{v:,}"


def name_of(who):
    return "YOU" if who == "YOU" else who


def possessive(who):
    return "YOUR" if who == "YOU" else f"{who}'s"


def chat(log, who, text, channel="says to the raid party"):
    speaker = OWNER[0] if who == "YOU" else who
    log.say(f'\\aPC -1 {speaker}:{speaker}\\/a {channel}, "{text}"')


def fight(log, rng, mobs, seconds, named):
    alive = list(dict.fromkeys(mobs))  # distinct names; adds of one name act as one
    boss = mobs[0]
    tanks = [p for p in RAID if p[3] == "tank"]
    healers = [p for p in RAID if p[3] == "healer"]
    hurt = {p[0] for p in RAID}
    dead = set()
    curse_at = {seconds // 4, seconds // 2, (3 * seconds) // 4} if boss == "Cuko the Watcher" else set()
    doomed = rng.choice(["Daxx", "Irvane", "Galdra", "Fenric"]) if named else None
    for sec in range(seconds):
        # Adds die along the way; the lead mob dies at the end.
        if len(alive) > 1 and sec == seconds * len(mobs[:len(alive)]) // (len(mobs) + 1):
            victim = alive.pop()
            killer = rng.choice([p for p in RAID if p[3] == "dps" and p[0] not in dead])[0]
            log.say(f"{'YOU have' if killer == 'YOU' else killer + ' has'} killed {victim}.")
        target = alive[0] if named or rng.random() < 0.6 else rng.choice(alive)
        for who, cls, _, role in RAID:
            # Everyone acts about every other second.
            if who in dead or rng.random() < 0.5:
                continue
            r = rng.random()
            if role in ("dps", "tank", "support") or r < 0.3:
                ab = rng.choice(ABILITIES[cls])
                kind = KINDS[cls]
                mob = target if rng.random() < 0.8 else rng.choice(alive)
                if rng.random() < 0.3:
                    crit = rng.choice(CRITS)
                    log.say(f"{possessive(who)} {ab} critically hits {mob} for a {crit}"
                            f"{amount(rng, 2_000_000, 60_000_000)} {kind} damage.")
                elif rng.random() < 0.1:
                    log.say(f"{possessive(who)} {ab} multi attacks {mob} for {amount(rng, 500_000, 9_000_000)} "
                            f"{kind} and {amount(rng, 100_000, 2_000_000)} magic damage.")
                elif rng.random() < 0.06:
                    log.say(f"{'YOU try' if who == 'YOU' else who + ' tries'} to "
                            f"{AUTOS.get(kind, 'slash')} {mob} with {ab}, but {mob} {rng.choice(AVOIDS)}.")
                else:
                    log.say(f"{possessive(who)} {ab} hits {mob} for {amount(rng, 800_000, 25_000_000)} {kind} "
                            f"damage.")
            if role in ("tank", "dps") and rng.random() < 0.5:
                kind = "piercing" if cls in ("Assassin", "Ranger") else ("crushing" if cls == "Guardian" else "slashing")
                verb = rng.choice(["hits", "hits", "flurries", "double attacks"])
                if who == "YOU":
                    verb = "hit"
                log.say(f"{name_of(who)} {verb} {target} for {amount(rng, 300_000, 6_000_000)} {kind} damage.")
            if role == "healer" and r >= 0.3:
                if cls in WARDS and rng.random() < 0.35:
                    tank = rng.choice(tanks)[0]
                    bleed = (f" with {amount(rng, 1_000, 90_000)} points of damage bleeding through"
                             if rng.random() < 0.3 else "")
                    log.say(f"{possessive(who)} {WARDS[cls]} absorbs {amount(rng, 200_000, 4_000_000)} points of "
                            f"damage from being done to {tank}{bleed}.")
                else:
                    pick = rng.choice(sorted(hurt - dead))
                    if pick == who:
                        pick = "YOURSELF" if who == "YOU" else pick
                    crit = rng.random() < 0.25
                    how = f"critically heals {pick} for a {rng.choice(CRITS)}" if crit else f"heals {pick} for "
                    log.say(f"{possessive(who)} {rng.choice(HEALS[cls])} {how}"
                            f"{amount(rng, 300_000, 8_000_000)} hit points.")
            if role == "tank" and rng.random() < 0.25:
                log.say(f"{who}'s Taunt increases {who}'s hate with {target} for {amount(rng, 1_000_000, 20_000_000)} "
                        f"threat.")
        # Cuko surges once: the program learns from such abilities that it
        # is a boss.
        if boss == "Cuko the Watcher" and sec == seconds // 3:
            log.say(f"{boss}'s Blinding Surge hits {tanks[-1][0]} for 4.1M magic damage.")
        # The mobs strike back: mostly at the tanks.
        for mob in alive:
            for _ in range(rng.randint(0, 2)):
                victim = rng.choice(tanks)[0] if rng.random() < 0.8 else rng.choice(
                    [p[0] for p in RAID if p[0] not in dead])
                r = rng.random()
                if r < 0.2:
                    log.say(f"{mob} tries to crush {victim}, but {victim if victim != 'YOU' else 'YOU'} "
                            f"{rng.choice(AVOIDS) if victim != 'YOU' else 'parry'}.")
                elif r < 0.25:
                    log.say(f"{mob} tries to crush {victim}, but misses.")
                elif r < 0.28:
                    log.say(f"{mob} hits {victim} but fails to inflict any damage.")
                else:
                    log.say(f"{mob} hits {victim} for {amount(rng, 1_000_000, 15_000_000)} crushing damage.")
        if named and sec in curse_at:
            victim = rng.choice([p[0] for p in RAID if p[3] == "dps" and p[0] not in dead])
            log.say(f"{boss}'s Curse of the Watcher hits {victim} for {amount(rng, 2_000_000, 8_000_000)} disease "
                    f"damage.")
            log.wait(1)
            log.say(f"Aeralyn's Cure Curse relieves Curse of the Watcher from {victim}.")
        if doomed and sec == (2 * seconds) // 3:
            log.say(f"{boss} hits {doomed} for {amount(rng, 90_000_000, 120_000_000)} crushing damage.")
            log.say(f"{boss} has killed {doomed}.")
            dead.add(doomed)
        if rng.random() < 0.05:
            chat(log, rng.choice(RAID)[0], rng.choice(["tank swap", "adds up", "stack behind", "burn"]))
        log.wait(1)
    killer = rng.choice([p[0] for p in RAID if p[3] == "dps" and p[0] not in dead])
    log.say(f"{killer} has killed {boss}.")


def main():
    rng = random.Random(SEED)
    log = Log(rng)
    log.say("You have entered Guild Hall.")
    log.wait(3)
    chat(log, "Borin", "invites out, zone in when ready", "tells the guild")
    log.wait(12)
    log.say("You have joined the group.")
    log.wait(40)
    log.say(f"You have entered {ZONE}.")
    log.wait(5)
    log.say("/whoraid search results for Zon Zobboz: The Outer Swarmyard:")
    for who, cls, race, _ in RAID:
        name = OWNER[0] if who == "YOU" else who
        log.say(f"[130 {cls}] {name} ({race})")
    log.say(f"{len(RAID)} players found.")
    log.wait(20)
    for n, (title, mobs, seconds, named) in enumerate(FIGHTS):
        for _ in range(rng.randint(2, 4)):
            chat(log, rng.choice(RAID)[0], rng.choice(CHAT_IDLE).format(mob=title))
            log.wait(rng.randint(4, 9))
        fight(log, rng, mobs, seconds, named)
        log.wait(rng.randint(8, 12))
        if named:
            for i, item in enumerate(rng.sample(LOOT, 2)):
                link = f"\\aITEM {rng.randint(100000000, 999999999)} {rng.randint(100000000, 999999999)}:{item}\\/a"
                if i == 0 and n == len(FIGHTS) - 1:
                    log.say(f"You win the lotto for {link} from the Treasure Chest.")
                else:
                    looter = rng.choice([p[0] for p in RAID if p[0] != "YOU"])
                    log.say(f"{looter} loots {link} from the Treasure Chest.")
                log.wait(2)
        log.wait(rng.randint(20, 45))
    chat(log, "Borin", "thanks all, see you Tuesday", "tells the guild")
    sys.stdout.write("\n".join(log.lines) + "\n")


if __name__ == "__main__":
    main()
