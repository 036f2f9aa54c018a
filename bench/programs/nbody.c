/*
 * Simulates five bodies under mutual gravity: sets positions, velocities and masses, cancels total
 * momentum through the first body, prints the total energy, advances n steps of 0.01 and prints
 * the energy again, so the two figures show how well energy is kept.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define SOLAR_MASS 39.47841760435743
#define DAYS_PER_YEAR 365.24

/* Positions and velocities in three dimensions; mass is stored already scaled by SOLAR_MASS. */
typedef struct { double x, y, z, vx, vy, vz, mass; } Body;

static void body(Body *b, double x, double y, double z, double vx, double vy, double vz, double m) {
    b->x = x; b->y = y; b->z = z;
    /* Velocities are given per day and stored per year. */
    b->vx = vx * DAYS_PER_YEAR; b->vy = vy * DAYS_PER_YEAR; b->vz = vz * DAYS_PER_YEAR;
    b->mass = m * SOLAR_MASS;
}

static double energy(Body *bodies, int n) {
    double e = 0.0;
    for (int i = 0; i < n; i++) {
        Body *b = &bodies[i];
        e += 0.5 * b->mass * (b->vx * b->vx + b->vy * b->vy + b->vz * b->vz);
        for (int j = i + 1; j < n; j++) {
            Body *c = &bodies[j];
            double dx = b->x - c->x, dy = b->y - c->y, dz = b->z - c->z;
            /* Each pair is visited once (j > i), subtracting its potential energy. */
            e -= b->mass * c->mass / sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return e;
}

static void advance(Body *bodies, int n, double dt) {
    for (int i = 0; i < n; i++) {
        Body *b = &bodies[i];
        for (int j = i + 1; j < n; j++) {
            Body *c = &bodies[j];
            double dx = b->x - c->x, dy = b->y - c->y, dz = b->z - c->z;
            double d2 = dx * dx + dy * dy + dz * dz;
            /* mag is dt / d³, so multiplying by dx, dy, dz gives a change falling off as 1/d². */
            double mag = dt / (d2 * sqrt(d2));
            double bm = b->mass * mag, cm = c->mass * mag;
            b->vx -= dx * cm; b->vy -= dy * cm; b->vz -= dz * cm;
            /* Equal and opposite changes, each weighted by the other body's mass, leave total
               momentum unchanged. */
            c->vx += dx * bm; c->vy += dy * bm; c->vz += dz * bm;
        }
    }
    /* Positions move only after every velocity has changed, so all pairs above saw the same
       positions. */
    for (int i = 0; i < n; i++) {
        bodies[i].x += dt * bodies[i].vx;
        bodies[i].y += dt * bodies[i].vy;
        bodies[i].z += dt * bodies[i].vz;
    }
}

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    Body bodies[5];
    body(&bodies[0], 0, 0, 0, 0, 0, 0, 1);
    body(&bodies[1], 4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
         1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04);
    body(&bodies[2], 8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
         -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04);
    body(&bodies[3], 1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
         2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05);
    body(&bodies[4], 1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
         2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05);
    double px = 0, py = 0, pz = 0;
    for (int i = 0; i < 5; i++) {
        px += bodies[i].vx * bodies[i].mass;
        py += bodies[i].vy * bodies[i].mass;
        pz += bodies[i].vz * bodies[i].mass;
    }
    /* Body 0 has mass SOLAR_MASS, so this velocity brings total momentum to zero. */
    bodies[0].vx = -px / SOLAR_MASS; bodies[0].vy = -py / SOLAR_MASS; bodies[0].vz = -pz / SOLAR_MASS;
    printf("%.9f\n", energy(bodies, 5));
    for (int i = 0; i < n; i++) advance(bodies, 5, 0.01);
    printf("%.9f\n", energy(bodies, 5));
    return 0;
}
